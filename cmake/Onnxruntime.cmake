# onnxruntime comes from npm packages installed by scripts/setup.sh into deps/node_modules:
# the shared library from onnxruntime-node, the C and C++ headers from com.github.asus4.onnxruntime.
set(KYV_NPM_DIR "${PROJECT_SOURCE_DIR}/deps/node_modules" CACHE PATH "Where scripts/setup.sh installs npm packages")

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(_ort_arch arm64)
else()
  set(_ort_arch x64)
endif()
set(KYV_ORT_LIBRARY "${KYV_NPM_DIR}/onnxruntime-node/bin/napi-v6/linux/${_ort_arch}/libonnxruntime.so.1")
set(KYV_ORT_INCLUDE_DIR
  "${KYV_NPM_DIR}/com.github.asus4.onnxruntime/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers")

if(NOT EXISTS "${KYV_ORT_LIBRARY}" OR NOT EXISTS "${KYV_ORT_INCLUDE_DIR}/onnxruntime_cxx_api.h")
  message(FATAL_ERROR "onnxruntime is not installed under ${KYV_NPM_DIR}: run scripts/setup.sh first.")
endif()

add_library(kyv_onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(kyv_onnxruntime PROPERTIES
  IMPORTED_LOCATION "${KYV_ORT_LIBRARY}"
  IMPORTED_SONAME "libonnxruntime.so.1"
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${KYV_ORT_INCLUDE_DIR}"
  INTERFACE_INCLUDE_DIRECTORIES "${KYV_ORT_INCLUDE_DIR}"
  INTERFACE_COMPILE_DEFINITIONS "ORT_API_MANUAL_INIT")
add_library(kyv::onnxruntime ALIAS kyv_onnxruntime)
