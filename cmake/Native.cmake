# The native Linux build of the code that needs no Windows API, with the
# sanitizers, running the same unit tests. The portable sources are listed
# here by name: a file joins the list when it includes no Windows header and
# no decoding library.
if(KL_SANITIZE)
  add_compile_options(-fsanitize=${KL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KL_SANITIZE})
endif()
# libFuzzer needs coverage of the code under test, not only of the targets.
if(KL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

set(KL_PORTABLE_SOURCES
  decode/status.cpp
  decode/detect.cpp
  decode/file_access.cpp
  decode/image.cpp
  decode/exif.cpp
  decode/icc_profile.cpp
  decode/psd_reader.cpp
  decode/tga_reader.cpp
  decode/dds_reader.cpp
  decode/tiff_samples.cpp
  decode/decode_helpers.cpp
  decode/wic_input_checks.cpp
  decode/gif_layout.cpp
  base/command_line.cpp
  base/path.cpp
  base/progress_job.cpp
  base/update_throttle.cpp
  base/text_native.cpp
  base/text_portable.cpp
  navigation/platform_native.cpp
  navigation/folder_list.cpp
  navigation/image_cache.cpp
  navigation/preload_plan.cpp
  navigation/decode_scheduler.cpp
  settings/actions.cpp
  settings/key_bindings.cpp
  settings/ini_document.cpp
  settings/settings.cpp
  render/view_geometry.cpp
  base/text_format.cpp
  base/utf8.cpp
  viewer/startup_report.cpp
  viewer/animation_player.cpp
  render/render_layout.cpp
  render/plain_frame.cpp
  viewer/input_commands.cpp
  viewer/nav_benchmark.cpp
  integration/file_types.cpp
  integration/installer_script.cpp
  settings/settings_dialog_values.cpp
  print/page_layout.cpp
  browser/folder_thumbnails.cpp
  browser/thumbnail_pool.cpp
  navigation/directory_changes.cpp
  operations/exif_rewrite.cpp
  operations/carried_metadata.cpp
  operations/jpeg_layout.cpp
  operations/lossless_transform.cpp
  operations/convert_rules.cpp
  operations/encode_support.cpp
  print/print_resolution.cpp
  print/print_image.cpp
  print/print_report.cpp
  browser/grid_model.cpp
  operations/rotate_worker.cpp
  operations/convert_worker.cpp
  browser/file_operations.cpp
  viewer/clipboard_image.cpp
  viewer/toolbar_layout.cpp
  decode/image_info.cpp
)
# Unit tests of the portable code (the same files the Windows build runs).
set(KL_PORTABLE_TESTS
  tests/decode/status_test.cpp
  tests/decode/detect_test.cpp
  tests/decode/image_test.cpp
  tests/decode/exif_test.cpp
  tests/decode/icc_profile_test.cpp
  tests/decode/file_access_test.cpp
  tests/decode/psd_tga_test.cpp
  tests/decode/dds_reader_test.cpp
  tests/decode/tiff_samples_test.cpp
  tests/decode/decode_helpers_test.cpp
  tests/decode/wic_input_checks_test.cpp
  tests/decode/gif_layout_test.cpp
  tests/base/command_line_test.cpp
  tests/base/path_test.cpp
  tests/base/progress_job_test.cpp
  tests/base/update_throttle_test.cpp
  tests/navigation/folder_order_test.cpp
  tests/navigation/preload_plan_test.cpp
  tests/navigation/image_cache_test.cpp
  tests/navigation/decode_scheduler_test.cpp
  tests/settings/key_bindings_test.cpp
  tests/settings/ini_document_test.cpp
  tests/settings/settings_test.cpp
  tests/render/view_geometry_test.cpp
  tests/base/text_format_test.cpp
  tests/base/utf8_test.cpp
  tests/base/include_order_test.cpp
  tests/viewer/startup_report_test.cpp
  tests/viewer/animation_player_test.cpp
  tests/render/render_layout_test.cpp
  tests/render/plain_frame_test.cpp
  tests/viewer/input_commands_test.cpp
  tests/viewer/nav_benchmark_test.cpp
  tests/integration/file_types_test.cpp
  tests/integration/installer_script_test.cpp
  tests/settings/settings_dialog_values_test.cpp
  tests/print/page_layout_test.cpp
  tests/operations/exif_rewrite_test.cpp
  tests/operations/carried_metadata_test.cpp
  tests/operations/jpeg_layout_test.cpp
  tests/operations/convert_rules_test.cpp
  tests/print/print_resolution_test.cpp
  tests/print/print_image_test.cpp
  tests/print/print_report_test.cpp
  tests/browser/grid_model_test.cpp
  tests/browser/folder_thumbnails_test.cpp
  tests/browser/thumbnail_pool_test.cpp
  tests/navigation/directory_changes_test.cpp
  tests/operations/writer_workers_test.cpp
  tests/browser/file_operations_test.cpp
  tests/viewer/clipboard_image_test.cpp
  tests/viewer/toolbar_layout_test.cpp
  tests/viewer/image_info_test.cpp
)
# libFuzzer targets: name=source.
set(KL_FUZZ_TARGETS
  exif_fuzz=tests/fuzz/exif_fuzz.cpp
  icc_fuzz=tests/fuzz/icc_fuzz.cpp
  psd_fuzz=tests/fuzz/psd_fuzz.cpp
  tga_fuzz=tests/fuzz/tga_fuzz.cpp
  detect_fuzz=tests/fuzz/detect_fuzz.cpp
  ini_fuzz=tests/fuzz/ini_fuzz.cpp
  keys_fuzz=tests/fuzz/keys_fuzz.cpp
  thumbnail_file_fuzz=tests/fuzz/thumbnail_file_fuzz.cpp
  dds_fuzz=tests/fuzz/dds_fuzz.cpp
  tiff_fuzz=tests/fuzz/tiff_fuzz.cpp
  exif_rewrite_fuzz=tests/fuzz/exif_rewrite_fuzz.cpp
  jpeg_layout_fuzz=tests/fuzz/jpeg_layout_fuzz.cpp
  gif_layout_fuzz=tests/fuzz/gif_layout_fuzz.cpp
  command_line_fuzz=tests/fuzz/command_line_fuzz.cpp
  print_template_fuzz=tests/fuzz/print_template_fuzz.cpp
)
# Targets that take library glue besides the portable code: name=sources;pkg-config modules.
set(KL_FUZZ_GLUE_tiff_fuzz "decode/tiff_decoder.cpp;libtiff-4;lcms2")


# A listed file that does not exist is a mistake in this list (a file moved or
# renamed), never something to skip: the build stops and names it.
set(existing_sources)
set(existing_tests)
foreach(list_name IN ITEMS KL_PORTABLE_SOURCES KL_PORTABLE_TESTS)
  foreach(f IN LISTS ${list_name})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${f})
      message(FATAL_ERROR "cmake/Native.cmake lists ${f} in ${list_name}, but there is no such file")
    endif()
    if(list_name STREQUAL "KL_PORTABLE_SOURCES")
      list(APPEND existing_sources ${PROJECT_SOURCE_DIR}/${f})
    else()
      list(APPEND existing_tests ${PROJECT_SOURCE_DIR}/${f})
    endif()
  endforeach()
endforeach()

find_package(fmt REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

add_library(kl_portable STATIC ${existing_sources})
target_link_libraries(kl_portable PUBLIC kl_warnings fmt::fmt Threads::Threads z)

# The release's generated files (tools/package.sh): the installer's file
# types and the portable zip's settings file, from the program's own code.
add_executable(kl_installer_script installer/installer_script_main.cpp)
target_link_libraries(kl_installer_script PRIVATE kl_portable)

if(BUILD_TESTING AND existing_tests)
  add_library(kl_test_support STATIC tests/support/test_support.cpp)
  target_link_libraries(kl_test_support PUBLIC kl_warnings GTest::gtest)
  target_compile_definitions(kl_test_support PRIVATE KL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KL_FRAME_FIXTURES_DIR="${PROJECT_BINARY_DIR}/tests/frame-fixtures"
    KL_TIFF_FIXTURES_DIR="${PROJECT_BINARY_DIR}/tests/tiff-fixtures")
  # A run with skipped tests ends with 77 (tests/support/test_main.cpp).
  add_executable(portable_tests ${existing_tests} ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(portable_tests PRIVATE kl_portable kl_test_support)
  add_test(NAME portable COMMAND portable_tests --gtest_color=no)
  set_tests_properties(portable PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
endif()

if(KL_FUZZ)
  foreach(entry IN LISTS KL_FUZZ_TARGETS)
    string(REPLACE "=" ";" parts ${entry})
    list(GET parts 0 name)
    list(GET parts 1 source)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${source})
      message(FATAL_ERROR "cmake/Native.cmake lists ${source} for ${name}, but there is no such file")
    endif()
    add_executable(${name} ${PROJECT_SOURCE_DIR}/${source})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE kl_portable)
    if(DEFINED KL_FUZZ_GLUE_${name})
      # The glue is built here against the system's libtiff and Little CMS
      # (libtiff-dev, liblcms2-dev): the static prefix holds Windows libraries only.
      set(glue ${KL_FUZZ_GLUE_${name}})
      list(POP_FRONT glue glue_source)
      find_package(PkgConfig REQUIRED)
      pkg_check_modules(${name}_libs REQUIRED IMPORTED_TARGET ${glue})
      target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/${glue_source})
      target_link_libraries(${name} PRIVATE PkgConfig::${name}_libs)
    endif()
  endforeach()
endif()
