# The smaller services, one library each so that a user links only the one it needs: the
# streaming mono converter (libsoxr), audio files (libsndfile), sound cues (libcanberra), text
# recognition (tesseract), the local model client (libcurl), and the trigger socket that a
# compositor's key bindings reach with `orlin-helper trigger`.
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
pkg_check_modules(CANBERRA REQUIRED IMPORTED_TARGET libcanberra)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)

add_library(orlin_linux_audio_convert STATIC ${CMAKE_CURRENT_LIST_DIR}/soxr_converter.cpp)
target_link_libraries(orlin_linux_audio_convert PUBLIC orlin_platform PkgConfig::SOXR)
orlin_link_into_helper(orlin_linux_audio_convert)

add_library(orlin_linux_sound_files STATIC ${CMAKE_CURRENT_LIST_DIR}/sndfile_files.cpp)
target_link_libraries(orlin_linux_sound_files PUBLIC orlin_platform PkgConfig::SNDFILE)
orlin_link_into_helper(orlin_linux_sound_files)

add_library(orlin_linux_cues STATIC ${CMAKE_CURRENT_LIST_DIR}/canberra_sound_player.cpp)
target_link_libraries(orlin_linux_cues PUBLIC orlin_platform PkgConfig::CANBERRA)
orlin_link_into_helper(orlin_linux_cues)

add_library(orlin_linux_ocr STATIC ${CMAKE_CURRENT_LIST_DIR}/tesseract_recognizer.cpp)
target_link_libraries(orlin_linux_ocr PUBLIC orlin_platform PkgConfig::TESSERACT)
orlin_link_into_helper(orlin_linux_ocr)

add_library(orlin_linux_local_model STATIC ${CMAKE_CURRENT_LIST_DIR}/curl_local_model.cpp)
target_link_libraries(orlin_linux_local_model PUBLIC orlin_platform PkgConfig::CURL nlohmann_json::nlohmann_json)
orlin_link_into_helper(orlin_linux_local_model)

add_library(orlin_linux_trigger_socket STATIC
  ${CMAKE_CURRENT_LIST_DIR}/trigger_socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trigger_socket_tap.cpp
)
target_link_libraries(orlin_linux_trigger_socket PUBLIC orlin_platform Threads::Threads)
orlin_link_into_helper(orlin_linux_trigger_socket)
