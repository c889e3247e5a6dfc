# mold links the large test programs in a fraction of the default linker's time; scripts/setup.sh
# installs it, and without it the compiler's own linker does.
find_program(VRL_MOLD mold)
if(VRL_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
