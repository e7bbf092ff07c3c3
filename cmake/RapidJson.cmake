# RapidJSON (Debian's rapidjson-dev), headers only: relayd writes the JSON it sends for every
# command with its writer (relayd/json_writer.h). The headers are copied into the build tree,
# so that a cross build takes them without the build machine's own /usr/include; a newer
# package installed makes the next build configure again and copy them anew.
# Sets RELAY_RAPIDJSON_FOUND and, when found, the target relay_rapidjson.
find_path(RELAY_RAPIDJSON_DIR rapidjson/writer.h
    PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
set(RELAY_RAPIDJSON_FOUND FALSE)
if(RELAY_RAPIDJSON_DIR)
    set(RELAY_RAPIDJSON_FOUND TRUE)
    set(RELAY_RAPIDJSON_COPY ${PROJECT_BINARY_DIR}/third_party/include)
    file(REMOVE_RECURSE ${RELAY_RAPIDJSON_COPY}/rapidjson)
    file(COPY ${RELAY_RAPIDJSON_DIR}/rapidjson DESTINATION ${RELAY_RAPIDJSON_COPY})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${RELAY_RAPIDJSON_DIR}/rapidjson/rapidjson.h)
    add_library(relay_rapidjson INTERFACE)
    target_include_directories(relay_rapidjson SYSTEM INTERFACE ${RELAY_RAPIDJSON_COPY})
endif()
