# The Whisper speech engine over our own library (whisper/), with its model store and the hub
# downloader (libcurl; SHA-256 from OpenSSL).
pkg_check_modules(WHISPER_HUB REQUIRED IMPORTED_TARGET libcurl libcrypto)

# Which model a setting names and when a checkpoint is complete: the desktop app lists the store
# by the same rules.
orlin_linux_library(orlin_linux_whisper_model_source SOURCES whisper_model_source.cpp)

orlin_linux_library(orlin_linux_whisper_store
  SOURCES whisper_languages.cpp hub_client.cpp model_installer.cpp
  LIBS orlin_linux_whisper_model_source orlin_platform PkgConfig::WHISPER_HUB nlohmann_json::nlohmann_json)

orlin_linux_library(orlin_linux_whisper
  SOURCES fair_turns.cpp pass_agreement.cpp speech_onset.cpp whisper_stream.cpp whisper_engine.cpp
  LIBS orlin_linux_whisper_store orlin_whisper)
