# The desktop notifier against dbusmock's notification daemon on a private
# session bus.
add_executable(notify_test ${CMAKE_CURRENT_LIST_DIR}/notify_test.cpp)
target_include_directories(notify_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(notify_test PRIVATE plim_platform PkgConfig::SYSTEMD GTest::gtest GTest::gtest_main)
add_test(NAME notify_integration
         COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/tools/world.py --notifications -- $<TARGET_FILE:notify_test>)
set_tests_properties(notify_integration PROPERTIES TIMEOUT 120 LABELS integration)
