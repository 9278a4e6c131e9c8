# The speech engine: PocketSphinx with the models Debian installs. (The packaged pkg-config
# file names an include folder that does not exist, so only the existing ones are used.)
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx sphinxbase)
set(ORLIN_POCKETSPHINX_INCLUDES "")
foreach(dir IN LISTS POCKETSPHINX_INCLUDE_DIRS)
  if(EXISTS ${dir})
    list(APPEND ORLIN_POCKETSPHINX_INCLUDES ${dir})
  endif()
endforeach()

add_library(orlin_linux_pocketsphinx STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pocketsphinx_models.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pocketsphinx_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pocketsphinx_decoder_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pocketsphinx_vocabulary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pocketsphinx_speech_gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pocketsphinx_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pocketsphinx_engine.cpp
)
target_include_directories(orlin_linux_pocketsphinx SYSTEM PUBLIC ${ORLIN_POCKETSPHINX_INCLUDES})
target_link_libraries(orlin_linux_pocketsphinx PUBLIC orlin_platform ${POCKETSPHINX_LINK_LIBRARIES})
orlin_link_into_helper(orlin_linux_pocketsphinx)
