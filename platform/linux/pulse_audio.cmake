# Audio on Linux: the streaming mono converter (libsoxr), devices and capture on PulseAudio,
# audio files through libsndfile, sound cues through libcanberra.
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
pkg_check_modules(CANBERRA REQUIRED IMPORTED_TARGET libcanberra)

add_library(orlin_audio_convert STATIC ${CMAKE_CURRENT_LIST_DIR}/soxr_converter.cpp)
target_link_libraries(orlin_audio_convert PUBLIC orlin_platform PkgConfig::SOXR)

add_library(orlin_platform_audio STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pulse_devices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pulse_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/regular_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sndfile_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canberra_sound_player.cpp
)
target_link_libraries(orlin_platform_audio PUBLIC orlin_platform_linux PkgConfig::SNDFILE PkgConfig::CANBERRA)
orlin_link_into_helper(orlin_platform_audio)
