# The status window shown on a private X server with openbox, with fakes for
# every other service: what it asks of the X server. What no real manager
# does on demand (taking the window in before it says what it supports) runs
# on a server with none, the test playing the manager.
find_package(GTest REQUIRED)
add_executable(form_x11_test ${CMAKE_CURRENT_LIST_DIR}/form_x11_test.cpp)
target_include_directories(form_x11_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(form_x11_test PRIVATE plim_app GTest::gtest GTest::gtest_main)
add_test(NAME form_x11
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tools/with-xvfb.sh --wm $<TARGET_FILE:form_x11_test>
                 --gtest_filter=-FormWithoutManager.*)
add_test(NAME form_x11_alone
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tools/with-xvfb.sh $<TARGET_FILE:form_x11_test>
                 --gtest_filter=FormWithoutManager.*)
set_tests_properties(form_x11 form_x11_alone PROPERTIES TIMEOUT 60 LABELS integration)
