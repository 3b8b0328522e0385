# Warnings are on for the project's own code and kept clean.
add_library(kl_warnings INTERFACE)
target_compile_options(kl_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wnon-virtual-dtor -Wno-missing-field-initializers>
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wshadow=local>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
if(KL_WERROR)
  target_compile_options(kl_warnings INTERFACE -Werror)
endif()
# Every source includes project headers as "decode/image.h" and the like.
target_include_directories(kl_warnings INTERFACE ${PROJECT_SOURCE_DIR})
