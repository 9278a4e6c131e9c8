# Context capture, focus inspection and screen text on a private X desktop with GTK dialogs.
if(TARGET orlin_test_support)
  orlin_add_bench(desktop_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_bench.cpp
    LIBS orlin_desktop orlin_linux_x11 orlin_linux_atspi orlin_linux_ocr orlin_test_support)
endif()
