# Tests are grouped by file-name suffix into one executable per label:
#   *Test.cpp                       -> label unit
#   *ConcurrencyTest.cpp            -> label concurrency
#   *IntegrationTest.cpp            -> label integration (a loopback server, a
#                                      child process or a real peer)
#   *ConcurrencyIntegrationTest.cpp -> labels concurrency and integration: races
#                                      against a loopback peer
#   *X11Test.cpp                    -> label x11 (starts its own Xvfb)
#   views/**/*Test.cpp              -> label ui (widgets on Qt's offscreen platform,
#   shell/**/*Test.cpp                 with the ui test main of tests/support/ui);
#                                      the shell's X11 and integration tests keep
#                                      their own labels
# Each label also names a target that builds its test programs (tests_unit,
# tests_ui, tests_concurrency, tests_integration, tests_x11), so a build that
# runs only some labels compiles only those.

# halvora_test_program_options(<target>)
# An optimised build compiles the test programs' own sources at -Og: most of
# their compile time goes to optimising gtest's expansions, which the tests do
# not need, and -Og keeps the debugging they do need. Full debug information
# stays, since the stack sampler's gdb test looks for its own qualified name in
# a sample, which line tables alone (-g1) do not give. The libraries under
# test, and the test support the benchmarks share, stay as optimised as the
# agent.
function(halvora_test_program_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og>)
endfunction()

# halvora_add_tests(<module> <folder> <libraries...>)
function(halvora_add_tests module folder)
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS ${folder}/*Test.cpp)
  # Matched below the test folder only, so the checkout's own path counts not.
  set(ui_tests ${all_tests})
  set(below "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/(.*/)?")
  list(FILTER ui_tests INCLUDE REGEX "${below}(views|shell)/")
  list(FILTER ui_tests EXCLUDE REGEX "${below}shell/.*(Integration|X11)Test\\.cpp$")
  foreach(ui_test ${ui_tests})
    list(REMOVE_ITEM all_tests ${ui_test})
  endforeach()
  set(concurrency_tests ${all_tests})
  list(FILTER concurrency_tests INCLUDE REGEX "ConcurrencyTest\\.cpp$")
  set(integration_tests ${all_tests})
  list(FILTER integration_tests INCLUDE REGEX "IntegrationTest\\.cpp$")
  list(FILTER integration_tests EXCLUDE REGEX "ConcurrencyIntegrationTest\\.cpp$")
  set(concurrency_integration_tests ${all_tests})
  list(FILTER concurrency_integration_tests INCLUDE REGEX "ConcurrencyIntegrationTest\\.cpp$")
  set(x11_tests ${all_tests})
  list(FILTER x11_tests INCLUDE REGEX "X11Test\\.cpp$")
  set(unit_tests ${all_tests})
  list(FILTER unit_tests EXCLUDE REGEX "(Concurrency|Integration|X11)Test\\.cpp$")

  foreach(label unit concurrency integration concurrency_integration x11 ui)
    if(NOT ${label}_tests)
      continue()
    endif()
    set(target ${module}_${label}_tests)
    string(REGEX REPLACE "_.*" "" first_label ${label})
    add_executable(${target} ${${label}_tests})
    halvora_test_program_options(${target})
    string(REPLACE "_" ";" labels ${label})
    foreach(each ${labels})
      if(NOT TARGET tests_${each})
        add_custom_target(tests_${each})
      endif()
      add_dependencies(tests_${each} ${target})
    endforeach()
    if(label STREQUAL "ui")
      # Its object files hold main, so the plain test main is never linked.
      target_link_libraries(${target} PRIVATE halvora_ui_test_support)
    endif()
    target_link_libraries(${target} PRIVATE ${ARGN} halvora_test_support GTest::gmock)
    # Listing a sanitizer build's tests on a loaded machine may take longer
    # than the default 5 s.
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX "${module}."
      PROPERTIES LABELS ${first_label} TIMEOUT 300)
  endforeach()
  if(concurrency_integration_tests)
    # A list does not survive gtest_discover_tests' PROPERTIES, so the
    # second label is added once the tests have been discovered.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${module}_concurrency_integration_labels.cmake)
    file(WRITE ${script} "set_tests_properties(\${${module}_concurrency_integration_tests_TESTS}\n"
                         "  PROPERTIES LABELS \"concurrency;integration\")\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()
