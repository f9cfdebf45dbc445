# ruvo_library(<name> SOURCES ... [DEPS ...])
#   One static library per engine module; DEPS are linked publicly.
function(ruvo_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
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
