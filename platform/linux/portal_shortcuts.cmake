# Shortcuts through the desktop portal's GlobalShortcuts interface (KDE Plasma, recent GNOME,
# Hyprland).
add_library(orlin_portal_shortcuts STATIC ${CMAKE_CURRENT_LIST_DIR}/portal_shortcut_tap.cpp)
target_link_libraries(orlin_portal_shortcuts PUBLIC orlin_portal_client)
orlin_link_into_helper(orlin_portal_shortcuts)
