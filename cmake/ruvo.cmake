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
