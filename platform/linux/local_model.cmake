# The on-device language model: a local chat-completions server reached with libcurl.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)

add_library(orlin_local_model_linux STATIC ${CMAKE_CURRENT_LIST_DIR}/curl_local_model.cpp)
target_link_libraries(orlin_local_model_linux PUBLIC orlin_platform PkgConfig::CURL nlohmann_json::nlohmann_json)
orlin_link_into_helper(orlin_local_model_linux)
