# The picture control painted by FLTK on a private X server, checked pixel by pixel.
find_package(GTest REQUIRED)
add_executable(image_paint_test ${CMAKE_CURRENT_LIST_DIR}/image_paint_test.cpp)
target_include_directories(image_paint_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(image_paint_test PRIVATE plim_platform GTest::gtest GTest::gtest_main)
add_test(NAME image_paint
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tools/with-xvfb.sh $<TARGET_FILE:image_paint_test>)
set_tests_properties(image_paint PROPERTIES TIMEOUT 60 LABELS integration)
