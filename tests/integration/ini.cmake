# Settings-file writes that the system refuses: read-only files, directories
# and file systems, and a disk that fills up in the middle of a write.
add_executable(ini_write_tests ${CMAKE_CURRENT_LIST_DIR}/ini_write_test.cpp)
target_link_libraries(ini_write_tests PRIVATE plim_platform GTest::gtest GTest::gtest_main)
target_include_directories(ini_write_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
gtest_discover_tests(ini_write_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS integration TIMEOUT 60)

# Saves killed part way and saves of two instances at once.
add_executable(ini_crash_tests ${CMAKE_CURRENT_LIST_DIR}/ini_crash_test.cpp)
target_link_libraries(ini_crash_tests PRIVATE plim_platform GTest::gtest GTest::gtest_main)
target_include_directories(ini_crash_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
gtest_discover_tests(ini_crash_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS integration TIMEOUT 120)
