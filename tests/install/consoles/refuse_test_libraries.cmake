# Given to the lean configure as CMAKE_PROJECT_TOP_LEVEL_INCLUDES: every find_package() of the
# project passes through this provider, which stops the configure at a look-up of GoogleTest or
# Google Benchmark (both are installed on the build machines, so their absence proves nothing).
macro(zave_refuse_test_libraries method name)
  if("${name}" MATCHES "^(GTest|GoogleTest|gtest|benchmark)$")
    message(FATAL_ERROR "the lean configure looks for ${name}")
  endif()
endmacro()
cmake_language(SET_DEPENDENCY_PROVIDER zave_refuse_test_libraries SUPPORTED_METHODS FIND_PACKAGE)
