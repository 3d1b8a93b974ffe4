# The mode pictures and the icon, compiled into ui_main under ":/ostrel/".
# They are drawn by resources/tools/draw_pictures.cpp; to draw them anew:
#   cmake --build <build> --target ostrel_update_pictures
set(ostrel_resource_dir ${PROJECT_SOURCE_DIR}/resources)
set(ostrel_pictures
    switch button selector1 selector2 selector3 selector4 icon)
set(ostrel_picture_files)
foreach(name IN LISTS ostrel_pictures)
    list(APPEND ostrel_picture_files
        ${ostrel_resource_dir}/${name}.png ${ostrel_resource_dir}/${name}@2x.png)
endforeach()

# The theme icon at every size, for the window when the theme has none.
foreach(size IN ITEMS 16 22 24 32 48 64 128 256)
    list(APPEND ostrel_picture_files
        ${ostrel_resource_dir}/icons/hicolor/${size}x${size}/apps/org.ostrel.Ostrel.png)
endforeach()

qt_add_resources(ui_main "ostrel_pictures"
    PREFIX "/ostrel"
    BASE ${ostrel_resource_dir}
    FILES ${ostrel_picture_files})

qt_add_executable(ostrel_draw_pictures ${ostrel_resource_dir}/tools/draw_pictures.cpp)
set_target_properties(ostrel_draw_pictures PROPERTIES EXCLUDE_FROM_ALL ON)
target_link_libraries(ostrel_draw_pictures PRIVATE Qt6::Gui)
add_custom_target(ostrel_update_pictures
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
        $<TARGET_FILE:ostrel_draw_pictures> ${ostrel_resource_dir}
    DEPENDS ostrel_draw_pictures
    COMMENT "Drawing the mode pictures and the icon into resources/"
    VERBATIM)
