# ruvo_library(<name> SOURCES ... [DEPS ...])
#   One shared library per engine module, lib<name>.so in the engine's library folder (lib/ beside
#   bin/); DEPS are linked publicly. The program `ruvo` links the modules its queries need; the
#   heavy ones are loaded by name when first needed (plataforma/modulos.h, ruvo/arranque.cpp).
#   Its sources share the modules' precompiled headers (ruvo_cabeceras).
function(ruvo_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  ruvo_cabeceras(${name})
  install(TARGETS ${name} LIBRARY DESTINATION lib)
endfunction()

# Precompiled headers. The standard library and nlohmann/json are read by nearly every source,
# GoogleTest by every test and OpenCV by the video modules: each set is compiled once and reused by
# every target of its kind (ruvo_pch_<kind>):
#   modulos, modulos_cv   the engine's libraries, the second for those that link OpenCV
#   pruebas, pruebas_cv   the tests, the same with GoogleTest
# Everything reusing them is compiled as position-independent code, as they are. What links
# LibTorch reuses none (LibTorch defines the library's ABI macro on the command line) and has no
# set of its own: compiled it takes 800 MB and a minute and a half, for the few sources of the
# networks that read it.
set(RUVO_CABECERAS_COMUNES
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdlib> <cstring>
  <deque> <filesystem> <fstream> <functional> <iostream> <limits> <map> <memory> <mutex> <numeric>
  <optional> <set> <sstream> <string> <string_view> <thread> <unordered_map> <unordered_set>
  <utility> <variant> <vector> <nlohmann/json.hpp>)
set(RUVO_CABECERAS_CV <opencv2/core.hpp> <opencv2/imgproc.hpp>)
set(RUVO_CABECERAS_PRUEBAS <gtest/gtest.h> <gmock/gmock.h>)
set(_ruvo_vacio ${CMAKE_BINARY_DIR}/ruvo_pch_vacio.cpp)
if(NOT EXISTS ${_ruvo_vacio})
  file(WRITE ${_ruvo_vacio} "// Empty: the unit that compiles a set of precompiled headers.\n")
endif()

# _ruvo_pch(<kind>): the target holding the headers of that kind, made when first asked for.
function(_ruvo_pch tipo)
  set(pch ruvo_pch_${tipo})
  if(TARGET ${pch})
    return()
  endif()
  add_library(${pch} OBJECT ${_ruvo_vacio})
  set(cabeceras ${RUVO_CABECERAS_COMUNES})
  target_link_libraries(${pch} PRIVATE nlohmann_json::nlohmann_json Threads::Threads)
  if(tipo MATCHES "_cv$")
    target_link_libraries(${pch} PRIVATE opencv_core opencv_imgproc)
    target_include_directories(${pch} SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
    list(APPEND cabeceras ${RUVO_CABECERAS_CV})
  endif()
  if(tipo MATCHES "^pruebas")
    target_link_libraries(${pch} PRIVATE GTest::gtest GTest::gmock)
    target_compile_definitions(${pch} PRIVATE
      RUVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      RUVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
    list(APPEND cabeceras ${RUVO_CABECERAS_PRUEBAS})
  endif()
  target_precompile_headers(${pch} PRIVATE ${cabeceras})
endfunction()

# _ruvo_enlaza(<var> <target or list>): TORCH when what is given links LibTorch, directly or
# through the libraries it links, else CV when it links OpenCV, else empty.
function(_ruvo_enlaza var)
  set(pendientes ${ARGN})
  set(vistos)
  set(clase "")
  while(pendientes)
    list(POP_FRONT pendientes t)
    if(t IN_LIST vistos)
      continue()
    endif()
    list(APPEND vistos ${t})
    if(t STREQUAL "torch" OR t IN_LIST TORCH_LIBRARIES)
      set(clase TORCH)
      break()
    endif()
    if(t MATCHES "^opencv_")
      set(clase CV)
    endif()
    if(TARGET ${t})
      get_target_property(tipo ${t} TYPE)
      get_target_property(libs ${t} LINK_LIBRARIES)
      if(libs AND NOT tipo STREQUAL "INTERFACE_LIBRARY")
        list(APPEND pendientes ${libs})
      endif()
      get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
      if(libs)
        list(APPEND pendientes ${libs})
      endif()
    endif()
  endwhile()
  set(${var} ${clase} PARENT_SCOPE)
endfunction()

# ruvo_cabeceras(<target> [TESTS] [DEPS ...]): the target reuses the precompiled headers of its
# kind (modules or tests, with OpenCV by what it and DEPS link); one that links LibTorch, none.
function(ruvo_cabeceras name)
  cmake_parse_arguments(A "TESTS" "" "DEPS" ${ARGN})
  _ruvo_enlaza(clase ${name} ${A_DEPS})
  if(clase STREQUAL "TORCH")
    return()
  endif()
  if(A_TESTS)
    set(tipo pruebas)
  else()
    set(tipo modulos)
  endif()
  if(clase STREQUAL "CV")
    string(APPEND tipo _cv)
  endif()
  _ruvo_pch(${tipo})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  get_target_property(t ${name} TYPE)
  if(t STREQUAL "EXECUTABLE")
    # An executable is compiled -fPIE; the headers are -fPIC, which serves both.
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIC)
  endif()
  target_precompile_headers(${name} REUSE_FROM ruvo_pch_${tipo})
endfunction()

include(GoogleTest)
include(CheckLinkerFlag)
# Test programs are linked by gold where the compiler has it: the same programs, linked in less
# than half the time of the default linker. The engine's own binaries keep the default.
check_linker_flag(CXX -fuse-ld=gold RUVO_ENLAZA_GOLD)
function(_ruvo_enlazador name)
  if(RUVO_ENLAZA_GOLD)
    target_link_options(${name} PRIVATE -fuse-ld=gold)
  endif()
endfunction()
set(RUVO_DESCUBRIR ${CMAKE_CURRENT_LIST_DIR}/ruvo_descubrir.cmake)

# _ruvo_lista(<program> <prefix>): ctest entries for every test of a program that holds the test
# files of a whole folder, each named after the file its test is written in,
# <prefix>_<file stem>.<suite>.<test> (cmake/ruvo_descubrir.cmake), listed after the link.
function(_ruvo_lista name prefix)
  set(entorno "RUVO_TEST_MEDIA=${CMAKE_BINARY_DIR}/test-media")
  set(lista "${CMAKE_CURRENT_BINARY_DIR}/${name}_pruebas.cmake")
  add_custom_command(TARGET ${name} POST_BUILD
    BYPRODUCTS "${lista}"
    COMMAND "${CMAKE_COMMAND}"
      -D "EXE=$<TARGET_FILE:${name}>"
      -D "PREFIX=${prefix}"
      -D "CTEST_FILE=${lista}"
      -D "WORKDIR=${CMAKE_CURRENT_BINARY_DIR}"
      -D "TIMEOUT=60"
      -D "ENTORNO=${entorno}"
      -P "${RUVO_DESCUBRIR}"
    VERBATIM)
  set(incluir "${CMAKE_CURRENT_BINARY_DIR}/${name}_incluir.cmake")
  file(WRITE "${incluir}"
    "if(EXISTS \"${lista}\")\n  include(\"${lista}\")\nelse()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${incluir}")
endfunction()

# ruvo_test(<name> SOURCES ... [DEPS ...])
#   A GoogleTest program registered with CTest, its tests named <name>.<suite>.<test>. Tests run
#   from the build tree; RUVO_TEST_MEDIA names the shared cache of generated media;
#   RUVO_BINARY_DIR (compiled in) locates the programs under bin/.
function(ruvo_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    RUVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    RUVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  ruvo_cabeceras(${name} TESTS)
  _ruvo_enlazador(${name})
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _ruvo_lotes_programa [[${name}]])")
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "RUVO_TEST_MEDIA=${CMAKE_BINARY_DIR}/test-media")
endfunction()

# ruvo_test_files(<prefix> [EXCLUDE file ...] [SOURCES ...] DEPS ... [RESULT var])
#   The tests/*_test.cpp of the calling folder (EXCLUDE names files built some other way) linked
#   into one program, <prefix>_tests, with SOURCES (shared fixtures) compiled once into it. Each
#   file is still a target of its own, <prefix>_<stem> (an object library), for the folder's own
#   definitions, dependencies and extra libraries of that file; what it links is linked into the
#   program. Each test keeps the name of its file, <prefix>_<stem>.<suite>.<test>, and ctest runs
#   every test in a process of its own. A file with a main() of its own (worker processes, set-up
#   before the tests) is a program of its own, <prefix>_<stem>; so is a file whose suite name an
#   earlier file uses too, plain in one and with a fixture in the other, or with a fixture class
#   defined in either (GoogleTest refuses one suite with two fixtures; two classes of one name
#   would be merged). RESULT receives the targets made
#   per file and the program, for definitions and dependencies (sources go in SOURCES).
function(ruvo_test_files prefix)
  cmake_parse_arguments(A "" "RESULT" "EXCLUDE;SOURCES;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(ex IN LISTS A_EXCLUDE)
    get_filename_component(ex ${ex} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(REMOVE_ITEM srcs ${ex})
  endforeach()
  set(made)
  set(juntos)
  # Suites of the files in the program: plain (TEST), with a fixture (TEST_F...) and with a
  # fixture class of the file itself.
  set(en_t)
  set(en_f)
  set(en_l)
  foreach(src IN LISTS srcs)
    get_filename_component(stem ${src} NAME_WE)
    file(STRINGS ${src} principal REGEX "^int main\\(")
    file(STRINGS ${src} pruebas REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\( *[A-Za-z0-9_]+")
    file(STRINGS ${src} clases REGEX "^ *(class|struct) +[A-Za-z0-9_]+ *(final *)?:")
    set(t)
    set(f)
    set(l)
    foreach(p IN LISTS pruebas)
      string(REGEX REPLACE "^([A-Z_]+)\\( *([A-Za-z0-9_]+).*" "\\1;\\2" p "${p}")
      list(GET p 0 macro)
      list(GET p 1 suite)
      if(macro STREQUAL "TEST")
        list(APPEND t ${suite})
      else()
        list(APPEND f ${suite})
      endif()
    endforeach()
    foreach(c IN LISTS clases)
      string(REGEX REPLACE "^ *(class|struct) +([A-Za-z0-9_]+).*" "\\2" c "${c}")
      if(c IN_LIST f)
        list(APPEND l ${c})
      endif()
    endforeach()
    set(choca FALSE)
    foreach(suite IN LISTS t f)
      set(viejo_fija FALSE)
      if(suite IN_LIST en_f)
        set(viejo_fija TRUE)
      endif()
      if((suite IN_LIST t AND viejo_fija) OR (suite IN_LIST f AND suite IN_LIST en_t)
         OR (suite IN_LIST l AND viejo_fija) OR (suite IN_LIST f AND suite IN_LIST en_l))
        set(choca TRUE)
      endif()
    endforeach()
    if(NOT principal AND NOT choca)
      list(APPEND en_t ${t})
      list(APPEND en_f ${f})
      list(APPEND en_l ${l})
    endif()
    if(principal OR choca)
      ruvo_test(${prefix}_${stem} SOURCES ${src} ${A_SOURCES} DEPS ${A_DEPS})
    else()
      add_library(${prefix}_${stem} OBJECT ${src})
      target_link_libraries(${prefix}_${stem} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock Threads::Threads)
      target_compile_definitions(${prefix}_${stem} PRIVATE
        RUVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        RUVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
      ruvo_cabeceras(${prefix}_${stem} TESTS)
      list(APPEND juntos ${prefix}_${stem})
    endif()
    list(APPEND made ${prefix}_${stem})
  endforeach()
  if(juntos)
    set(programa ${prefix}_tests)
    if(A_SOURCES)
      add_executable(${programa} ${A_SOURCES})
      target_compile_definitions(${programa} PRIVATE
        RUVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        RUVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
    else()
      add_executable(${programa})
    endif()
    target_link_libraries(${programa} PRIVATE ${juntos} ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    _ruvo_enlazador(${programa})
    if(A_SOURCES)
      ruvo_cabeceras(${programa} TESTS)
    endif()
    _ruvo_lista(${programa} ${prefix})
    list(APPEND made ${programa})
    # Batched once the folder has given its files their definitions and dependencies.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _ruvo_lotes [[${prefix}]] [[${juntos}]])")
  endif()
  if(A_RESULT)
    set(${A_RESULT} ${made} PARENT_SCOPE)
  endif()
endfunction()

# Test files of one program compiled together, RUVO_PRUEBAS_POR_LOTE at a time: the headers, the
# GoogleTest and JSON templates they instantiate and the code those emit are compiled once per
# batch instead of once per file. Off with 1.
set(RUVO_PRUEBAS_POR_LOTE 6 CACHE STRING "Test files compiled as one unit (1: each alone)")

# _ruvo_nombres(<var> <file>): the names a test file defines at file scope (functions, classes,
# variables, macros: the lines that start at the first column), and its aliases and using
# declarations as name=<what they name>.
function(_ruvo_nombres var src)
  set(nombres)
  file(STRINGS ${src} lineas REGEX "^[A-Za-z_#]")
  foreach(l IN LISTS lineas)
    if(l MATCHES "^(MATCHER|ACTION)[A-Z_0-9]*\\( *([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND nombres ${CMAKE_MATCH_2})
    elseif(l MATCHES "^(namespace|using namespace|return|template|friend|typename)[^A-Za-z0-9_]"
           OR l MATCHES "^[A-Z_0-9]+\\(")
      continue()
    elseif(l MATCHES "^#define +([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND nombres ${CMAKE_MATCH_1})
    elseif(l MATCHES "^using +([A-Za-z_][A-Za-z0-9_]*) *= *([^;]*)")
      set(alias ${CMAKE_MATCH_1})
      string(REGEX REPLACE "[ \t]+" "" tipo "${CMAKE_MATCH_2}")
      string(MD5 tipo "${tipo}")
      list(APPEND nombres "${alias}=${tipo}")
    elseif(l MATCHES "^using +([A-Za-z0-9_:]*::)?([A-Za-z_][A-Za-z0-9_]*) *;")
      set(alias ${CMAKE_MATCH_2})
      string(MD5 tipo "${l}")
      list(APPEND nombres "${alias}=${tipo}")
    elseif(l MATCHES "^typedef .*[ *&]([A-Za-z_][A-Za-z0-9_]*) *;")
      list(APPEND nombres ${CMAKE_MATCH_1})
    elseif(l MATCHES "^(enum class|enum struct|struct|class|union|enum) +([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND nombres ${CMAKE_MATCH_2})
    elseif(l MATCHES "^[A-Za-z_][^=(]*[ *&]([A-Za-z_][A-Za-z0-9_]*) *(\\(|=|\\{|\\[|;|$)")
      list(APPEND nombres ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${var} ${nombres} PARENT_SCOPE)
endfunction()

# _ruvo_agrupar(<var> <file>...): the files in batches of at most RUVO_PRUEBAS_POR_LOTE, in
# order. A file joins the first open batch whose files include the same nested-namespace helpers,
# none of which defines a name it mentions or mentions a name it defines (a helper of one would be
# found or made ambiguous in another), nor gives one of its aliases another meaning; else it
# starts one. Sets <var>_n and <var>_<i> (the files of batch i).
function(_ruvo_agrupar var)
  set(n 0)
  foreach(f IN LISTS ARGN)
    _ruvo_nombres(nombres ${f})
    file(READ ${f} texto)
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" palabras "${texto}")
    list(REMOVE_DUPLICATES palabras)
    list(JOIN palabras " " palabras)
    set(palabras " ${palabras} ")
    # The test helpers it includes that open a namespace within another (velandra::prueba): a
    # file without them may mean the outer one (::prueba) by the same name.
    get_filename_component(aqui ${f} DIRECTORY)
    file(STRINGS ${f} incluye REGEX "^#include \"[^\"]+\"")
    set(clave "")
    foreach(h IN LISTS incluye)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" h "${h}")
      if(EXISTS ${aqui}/${h})
        set(h ${aqui}/${h})
      elseif(h MATCHES "/tests/")
        file(GLOB h ${CMAKE_SOURCE_DIR}/engine/*/${h})
      else()
        continue()
      endif()
      if(h)
        list(GET h 0 h)
        file(STRINGS ${h} anidados REGEX "^namespace [A-Za-z_]+::")
        if(anidados)
          string(APPEND clave "${h};")
        endif()
      endif()
    endforeach()
    set(elegido "")
    if(n GREATER 0)
      math(EXPR ultimo "${n} - 1")
      foreach(i RANGE ${ultimo})
        list(LENGTH lote_${i} llenos)
        if(llenos GREATER_EQUAL RUVO_PRUEBAS_POR_LOTE)
          continue()
        endif()
        set(choca FALSE)
        if(NOT clave STREQUAL clave_${i})
          continue()
        endif()
        foreach(nombre IN LISTS nombres)
          string(REGEX REPLACE "=.*" "" alias "${nombre}")
          if(alias STREQUAL nombre)
            string(FIND "${palabras_${i}}" " ${nombre} " donde)
            if(donde GREATER_EQUAL 0)
              set(choca TRUE)
            endif()
          elseif(NOT nombre IN_LIST nombres_${i} AND "${nombres_${i}}" MATCHES "(^|;)${alias}=")
            set(choca TRUE)
          endif()
          if(choca)
            break()
          endif()
        endforeach()
        if(NOT choca)
          foreach(nombre IN LISTS nombres_${i})
            if(NOT nombre MATCHES "=")
              string(FIND "${palabras}" " ${nombre} " donde)
              if(donde GREATER_EQUAL 0)
                set(choca TRUE)
                break()
              endif()
            endif()
          endforeach()
        endif()
        if(NOT choca)
          set(elegido ${i})
          break()
        endif()
      endforeach()
    endif()
    if(elegido STREQUAL "")
      set(elegido ${n})
      math(EXPR n "${n} + 1")
      set(lote_${elegido})
      set(nombres_${elegido})
      set(palabras_${elegido} "")
      set(clave_${elegido} "${clave}")
    endif()
    list(APPEND lote_${elegido} ${f})
    list(APPEND nombres_${elegido} ${nombres})
    string(APPEND palabras_${elegido} "${palabras}")
  endforeach()
  set(${var}_n ${n} PARENT_SCOPE)
  if(n GREATER 0)
    math(EXPR ultimo "${n} - 1")
    foreach(i RANGE ${ultimo})
      set(${var}_${i} ${lote_${i}} PARENT_SCOPE)
    endforeach()
  endif()
endfunction()

# _ruvo_unidad(<target> <unit> <file>...): the target compiles the files as one generated unit,
# lotes/<unit>.cpp, instead of each alone.
function(_ruvo_unidad name nombre)
  set(texto "// Generated: test files compiled as one unit.\n")
  foreach(f IN LISTS ARGN)
    string(APPEND texto "#include \"${f}\"\n")
  endforeach()
  set(unidad ${CMAKE_CURRENT_BINARY_DIR}/lotes/${nombre}.cpp)
  file(CONFIGURE OUTPUT ${unidad} CONTENT "${texto}" @ONLY)
  # The batches follow the names the files define: a change to one groups them again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
  set_source_files_properties(${ARGN} PROPERTIES HEADER_FILE_ONLY ON)
  set_property(TARGET ${name} APPEND PROPERTY SOURCES ${unidad})
endfunction()

# _ruvo_propias(<var> <file>): TRUE when the file is not for a batch: it has definitions, options
# or include folders of its own, or another target of the folder compiles it too.
function(_ruvo_propias var f)
  set(${var} TRUE PARENT_SCOPE)
  foreach(p COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
    get_source_file_property(v ${f} ${p})
    if(v)
      return()
    endif()
  endforeach()
  get_property(todos DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  set(veces 0)
  foreach(t IN LISTS todos)
    get_target_property(fuentes ${t} SOURCES)
    foreach(g IN LISTS fuentes)
      get_filename_component(g ${g} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      if(g STREQUAL f)
        math(EXPR veces "${veces} + 1")
      endif()
    endforeach()
  endforeach()
  if(veces LESS_EQUAL 1)
    set(${var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# _ruvo_lotes(<prefix> <targets>): called when the folder's CMakeLists is done. The per-file targets
# that ended with the same definitions, options, dependencies and libraries are compiled in
# batches: the first of a batch compiles the generated unit, the others keep their file as a
# source that is not compiled. A file the folder gave anything of its own stays alone.
function(_ruvo_lotes prefix objetivos)
  if(NOT RUVO_PRUEBAS_POR_LOTE GREATER 1)
    return()
  endif()
  set(firmas)
  foreach(t IN LISTS objetivos)
    get_target_property(fuente ${t} SOURCES)
    list(LENGTH fuente n)
    if(NOT n EQUAL 1)
      continue()
    endif()
    get_filename_component(fuente ${fuente} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    _ruvo_propias(propia ${fuente})
    if(propia)
      continue()
    endif()
    set(firma "")
    foreach(p COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS COMPILE_FEATURES INCLUDE_DIRECTORIES
              LINK_LIBRARIES MANUALLY_ADDED_DEPENDENCIES PRECOMPILE_HEADERS
              PRECOMPILE_HEADERS_REUSE_FROM CXX_STANDARD POSITION_INDEPENDENT_CODE)
      get_target_property(v ${t} ${p})
      string(APPEND firma "${p}=${v}\n")
    endforeach()
    string(MD5 firma "${firma}")
    if(NOT firma IN_LIST firmas)
      list(APPEND firmas ${firma})
      set(archivos_${firma})
    endif()
    list(APPEND archivos_${firma} ${fuente})
    set(objetivo_${fuente} ${t})
  endforeach()
  foreach(firma IN LISTS firmas)
    _ruvo_agrupar(lote ${archivos_${firma}})
    math(EXPR ultimo "${lote_n} - 1")
    foreach(i RANGE ${ultimo})
      list(LENGTH lote_${i} n)
      if(n GREATER 1)
        list(GET lote_${i} 0 primero)
        _ruvo_unidad(${objetivo_${primero}} ${objetivo_${primero}} ${lote_${i}})
      endif()
    endforeach()
  endforeach()
endfunction()

# _ruvo_lotes_programa(<target>): the same for the test files of one program given as its sources.
function(_ruvo_lotes_programa name)
  if(NOT RUVO_PRUEBAS_POR_LOTE GREATER 1)
    return()
  endif()
  get_target_property(fuentes ${name} SOURCES)
  set(archivos)
  foreach(f IN LISTS fuentes)
    get_filename_component(f ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(f MATCHES "_test\\.cpp$")
      list(APPEND archivos ${f})
    endif()
  endforeach()
  list(LENGTH archivos n)
  if(n LESS 2)
    return()
  endif()
  foreach(f IN LISTS archivos)
    _ruvo_propias(propia ${f})
    if(propia)
      list(REMOVE_ITEM archivos ${f})
    endif()
  endforeach()
  _ruvo_agrupar(lote ${archivos})
  math(EXPR ultimo "${lote_n} - 1")
  foreach(i RANGE ${ultimo})
    list(LENGTH lote_${i} n)
    if(n GREATER 1)
      list(GET lote_${i} 0 primero)
      get_filename_component(primero ${primero} NAME_WE)
      _ruvo_unidad(${name} ${name}_${primero} ${lote_${i}})
    endif()
  endforeach()
endfunction()

# ruvo_benches(<prefix> DEPS ...)
#   One Google Benchmark program per bench/*.cpp of the calling folder, named <prefix>_<stem>;
#   never run by ctest. Nothing is made when Google Benchmark is not installed.
function(ruvo_benches prefix)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  foreach(src IN LISTS srcs)
    get_filename_component(stem ${src} NAME_WE)
    add_executable(${prefix}_${stem} ${src})
    target_link_libraries(${prefix}_${stem} PRIVATE ${A_DEPS} benchmark::benchmark)
  endforeach()
endfunction()
