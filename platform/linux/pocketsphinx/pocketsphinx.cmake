# The speech engine: PocketSphinx with the models Debian installs. (The packaged pkg-config
# file names an include folder that does not exist, so only the existing ones are used.)
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx sphinxbase)
set(ORLIN_POCKETSPHINX_INCLUDES "")
foreach(dir IN LISTS POCKETSPHINX_INCLUDE_DIRS)
  if(EXISTS ${dir})
    list(APPEND ORLIN_POCKETSPHINX_INCLUDES ${dir})
  endif()
endforeach()

orlin_linux_library(orlin_linux_pocketsphinx
  SOURCES pocketsphinx_models.cpp pocketsphinx_options.cpp pocketsphinx_decoder_pool.cpp
          pocketsphinx_vocabulary.cpp pocketsphinx_speech_gate.cpp pocketsphinx_stream.cpp
          pocketsphinx_engine.cpp
  LIBS orlin_platform ${POCKETSPHINX_LINK_LIBRARIES})
target_include_directories(orlin_linux_pocketsphinx SYSTEM PUBLIC ${ORLIN_POCKETSPHINX_INCLUDES})
