# Engine libraries that the korvalp tests put beside a copy of
# libkorvalpquenta.so: one folder per form, each library under the name the
# generator loads (libvq9.so, libvq89.so).
set(KORVALP_FAKES_DIR ${CMAKE_BINARY_DIR}/tests/fake_engines)
set(KORVALP_FAKES "")
function(korvalp_fake name version)
  set(target fake_engine_${name})
  add_library(${target} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/private/fake_engine.cpp)
  target_compile_definitions(${target} PRIVATE FAKE_VERSION=${version} ${ARGN})
  if(version STREQUAL "9")
    set(output vq9)
  else()
    set(output vq89)
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output} PREFIX lib
    LIBRARY_OUTPUT_DIRECTORY ${KORVALP_FAKES_DIR}/${name})
  set(KORVALP_FAKES ${KORVALP_FAKES} ${target} PARENT_SCOPE)
endfunction()
korvalp_fake(v9 9)
korvalp_fake(v89 89)
korvalp_fake(v9_no_grp 9 FAKE_NO_GRP)
korvalp_fake(v89_no_grp 89 FAKE_NO_GRP)
korvalp_fake(v9_no_free_ptr 9 FAKE_NO_FREE_PTR)
korvalp_fake(v89_no_igs 89 FAKE_NO_IGS)
