# Deployment settings: every outside address and key the agent uses is set here
# (or with -D at configure time) and reaches the code through the generated
# HalvoraSettings.h. Sources hold no host names.
set(HALVORA_VERSION "" CACHE STRING "Application version text; empty means the built-in fallback")
set(HALVORA_API_HOST "api.halvora.example" CACHE STRING "Host of the REST API")
set(HALVORA_DASHBOARD_HOST "app.halvora.example" CACHE STRING "Host of the web dashboard")
set(HALVORA_SOCKET_HOST "live.halvora.example" CACHE STRING "Host of the live channel")
set(HALVORA_UPDATE_HOST "updates.halvora.example" CACHE STRING "Host of the update feed")
set(HALVORA_UPDATE_FEED_PATH "/update/mac-zelt" CACHE STRING
    "Path of the update feed on its host (an organisation serving several platforms gives Linux agents their own)")
set(HALVORA_ERROR_LOGGER_HOST "logs.halvora.example" CACHE STRING "Host of the error-logger endpoint; empty disables the posts")
set(HALVORA_ERROR_LOGGER_KEY "" CACHE STRING "API key sent to the error logger (40 letters and digits)")
set(HALVORA_ERROR_TRACKING_DSN "" CACHE STRING "DSN of the error-tracking service; empty disables it")
set(HALVORA_TRUSTED_CA_FILE "" CACHE STRING
    "PEM file of a certificate authority trusted besides the system's (a local stand-in server's); empty in a normal build")

configure_file(${CMAKE_CURRENT_LIST_DIR}/HalvoraSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/HalvoraSettings.h @ONLY)
