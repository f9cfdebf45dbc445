# ruvo_library(<name> SOURCES ... [DEPS ...])
#   One shared library per engine module, lib<name>.so in the engine's library folder (lib/ beside
#   bin/); DEPS are linked publicly. The program `ruvo` links the modules its queries need; the
#   heavy ones are loaded by name when first needed (plataforma/modulos.h, ruvo/arranque.cpp).
function(ruvo_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  install(TARGETS ${name} LIBRARY DESTINATION lib)
endfunction()

# ruvo_test(<name> SOURCES ... [DEPS ...])
#   A GoogleTest program registered with CTest. Tests run from the build tree;
#   RUVO_TEST_MEDIA names the shared cache of generated media; RUVO_BINARY_DIR (compiled in)
#   locates the programs under bin/.
function(ruvo_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    RUVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    RUVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "RUVO_TEST_MEDIA=${CMAKE_BINARY_DIR}/test-media")
endfunction()

include(GoogleTest)

# ruvo_test_files(<prefix> [EXCLUDE file ...] DEPS ... [RESULT var])
#   One test program per tests/*_test.cpp of the calling folder, named <prefix>_<stem>, so one
#   unfinished test file does not hold back the others. EXCLUDE names files built some other way;
#   RESULT receives the targets made, for the folder's own definitions and dependencies.
function(ruvo_test_files prefix)
  cmake_parse_arguments(A "" "RESULT" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(ex IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  set(made)
  foreach(src IN LISTS srcs)
    get_filename_component(stem ${src} NAME_WE)
    ruvo_test(${prefix}_${stem} SOURCES ${src} DEPS ${A_DEPS})
    list(APPEND made ${prefix}_${stem})
  endforeach()
  if(A_RESULT)
    set(${A_RESULT} ${made} PARENT_SCOPE)
  endif()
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
