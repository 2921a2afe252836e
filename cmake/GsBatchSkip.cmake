# Sources compiled on their own in a batched build: each defines file-local
# names that another source of its target defines too, includes a test
# fixture header whose classes clash with another fixture's, carries a
# single-header library's implementation, or keeps file-local types in
# class members (which GCC refuses in an included file).
set(_gs_batch_skip
  src/assets/asset_manager.cpp
  src/net/client_socket.cpp
  src/net/download_lua.cpp
  src/platform/render/frame_renderer.cpp
  src/platform/render/gpu_draw.cpp
  src/platform/render/texture_atlas.cpp
  src/platform/render/texture_png.cpp
  src/platform/sdk/ad_sdk.cpp
  src/ui/lists/expand_tips_loop_scroll_view.cpp
  tests/gamepack/update_test.cpp
  tests/platform_animation/animation_data_test.cpp
  tests/platform_audio/audio_output_test.cpp
  tests/platform_render/mesh_test.cpp
  tests/luahost/list_widgets_lua_test.cpp
  tests/platform_text/font_test.cpp
  tests/platform_text/ui_text_lua_test.cpp
  tests/ui_lists/loop_scroll_view_test.cpp
  tests/ui_lists/tab_test.cpp
  tests/util/log_utils_test.cpp
)
# Only folders this build tree added (tests and benchmarks may be left out).
set(_gs_dirs "")
set(_gs_todo ${CMAKE_SOURCE_DIR})
while(_gs_todo)
  list(POP_FRONT _gs_todo _gs_dir)
  list(APPEND _gs_dirs ${_gs_dir})
  get_property(_gs_subdirs DIRECTORY ${_gs_dir} PROPERTY SUBDIRECTORIES)
  list(APPEND _gs_todo ${_gs_subdirs})
endwhile()
foreach(_gs_file IN LISTS _gs_batch_skip)
  get_filename_component(_gs_dir ${CMAKE_SOURCE_DIR}/${_gs_file} DIRECTORY)
  if(_gs_dir IN_LIST _gs_dirs)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${_gs_file} DIRECTORY ${_gs_dir}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endforeach()
