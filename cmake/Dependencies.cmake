# The static decoding libraries, from the prefix that tools/build-deps.sh built.
if(NOT KL_DEPS_PREFIX)
  message(FATAL_ERROR "KL_DEPS_PREFIX is not set: run tools/build-deps.sh (tools/setup.sh does)")
endif()

set(ENV{PKG_CONFIG_LIBDIR} "${KL_DEPS_PREFIX}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
find_package(PkgConfig REQUIRED)

# Static flags come only through --static (libjxl's JXL_*_STATIC_DEFINE among them).
function(kl_static_package target)
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --static --cflags ${ARGN}
    OUTPUT_VARIABLE cflags RESULT_VARIABLE rc1 OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --static --libs ${ARGN}
    OUTPUT_VARIABLE libs RESULT_VARIABLE rc2 OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
    message(FATAL_ERROR "pkg-config cannot find ${ARGN} in ${KL_DEPS_PREFIX}")
  endif()
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  separate_arguments(libs UNIX_COMMAND "${libs}")
  add_library(${target} INTERFACE)
  target_compile_options(${target} INTERFACE ${cflags})
  target_link_libraries(${target} INTERFACE ${libs})
endfunction()

kl_static_package(kl_dep_jpeg libturbojpeg)
kl_static_package(kl_dep_png libpng16 zlib)
kl_static_package(kl_dep_webp libwebpdemux libwebp libsharpyuv)
kl_static_package(kl_dep_lcms lcms2)
kl_static_package(kl_dep_heif libheif libde265)
kl_static_package(kl_dep_avif libavif dav1d)
kl_static_package(kl_dep_jxl libjxl libjxl_threads libjxl_cms)
kl_static_package(kl_dep_raw libraw_r)
kl_static_package(kl_dep_tiff libtiff-4)
kl_static_package(kl_dep_fmt fmt)
# lcms2 2.14 still writes `register`, which C++17 removed.
target_compile_definitions(kl_dep_lcms INTERFACE CMS_NO_REGISTER_KEYWORD=1)
target_compile_definitions(kl_dep_heif INTERFACE LIBHEIF_STATIC_BUILD=1)
# The .pc files of LibRaw and libheif leave these out.
target_link_libraries(kl_dep_raw INTERFACE ws2_32 z)
target_link_libraries(kl_dep_heif INTERFACE z)

add_library(kl_deps INTERFACE)
target_link_libraries(kl_deps INTERFACE kl_dep_jpeg kl_dep_png kl_dep_webp kl_dep_heif kl_dep_avif
  kl_dep_jxl kl_dep_raw kl_dep_tiff kl_dep_lcms kl_dep_fmt)
target_include_directories(kl_deps SYSTEM INTERFACE ${KL_DEPS_PREFIX}/include)

find_package(GTest REQUIRED CONFIG PATHS ${KL_DEPS_PREFIX} NO_DEFAULT_PATH)
