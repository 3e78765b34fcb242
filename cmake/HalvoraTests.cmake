# Tests are grouped by file-name suffix into one executable per label:
#   *Test.cpp            -> label unit
#   *ConcurrencyTest.cpp -> label concurrency
#   *IntegrationTest.cpp -> label integration
#   *X11Test.cpp         -> label x11 (starts its own Xvfb)
#   views/**/*Test.cpp   -> label ui (widgets on Qt's offscreen platform, with
#   shell/**/*Test.cpp      the ui test main of tests/support/ui); the shell's
#                           X11 and integration tests keep their own labels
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
  set(x11_tests ${all_tests})
  list(FILTER x11_tests INCLUDE REGEX "X11Test\\.cpp$")
  set(unit_tests ${all_tests})
  list(FILTER unit_tests EXCLUDE REGEX "(Concurrency|Integration|X11)Test\\.cpp$")

  foreach(label unit concurrency integration x11 ui)
    if(NOT ${label}_tests)
      continue()
    endif()
    set(target ${module}_${label}_tests)
    add_executable(${target} ${${label}_tests})
    if(label STREQUAL "ui")
      # Its object files hold main, so the plain test main is never linked.
      target_link_libraries(${target} PRIVATE halvora_ui_test_support)
    endif()
    target_link_libraries(${target} PRIVATE ${ARGN} halvora_test_support GTest::gmock)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${module}."
      PROPERTIES LABELS ${label} TIMEOUT 300)
  endforeach()
endfunction()
