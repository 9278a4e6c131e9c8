# The smaller services, one library each so that a user links only the one it needs: the
# streaming mono converter (libsoxr), audio files (libsndfile), sound cues (libcanberra), text
# recognition (tesseract), the local model and transcription server clients (libcurl), and the trigger socket that a
# compositor's key bindings reach with `orlin-helper trigger`.
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
pkg_check_modules(CANBERRA REQUIRED IMPORTED_TARGET libcanberra)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)

orlin_linux_library(orlin_linux_audio_convert
  SOURCES soxr_converter.cpp
  LIBS orlin_platform PkgConfig::SOXR)

orlin_linux_library(orlin_linux_sound_files
  SOURCES sndfile_files.cpp
  LIBS orlin_platform PkgConfig::SNDFILE)

orlin_linux_library(orlin_linux_cues
  SOURCES canberra_sound_player.cpp
  LIBS orlin_platform PkgConfig::CANBERRA)

orlin_linux_library(orlin_linux_ocr
  SOURCES tesseract_recognizer.cpp
  LIBS orlin_platform PkgConfig::TESSERACT)

orlin_linux_library(orlin_linux_curl_transfer
  SOURCES curl_local_transfer.cpp
  LIBS orlin_platform PkgConfig::CURL nlohmann_json::nlohmann_json)

orlin_linux_library(orlin_linux_local_model
  SOURCES curl_local_model.cpp
  LIBS orlin_linux_curl_transfer nlohmann_json::nlohmann_json)

orlin_linux_library(orlin_linux_transcription_server
  SOURCES curl_transcription_server.cpp
  LIBS orlin_linux_curl_transfer nlohmann_json::nlohmann_json PkgConfig::SNDFILE)

orlin_linux_library(orlin_linux_trigger_socket
  SOURCES trigger_socket.cpp trigger_socket_tap.cpp
  LIBS orlin_platform Threads::Threads)
