# The stub's compile and link flags, in one place.  Measured reasons are in
# HACKING.md: -mno-stack-arg-probe alone saves about a third of the code;
# -O2 is larger; -flto and -Oz save under 1%.  No -fdata-sections: zeroed
# globals would then take file space.
set(TARN_STUB_COMPILE_FLAGS
  -Os -fomit-frame-pointer -mpreferred-stack-boundary=2 -mno-stack-arg-probe
  -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-unwind-tables -fno-stack-protector -fno-ident -ffunction-sections
  -fno-threadsafe-statics -fno-builtin-memset -fno-builtin-memcpy
  -Wall -Wextra -Werror=frame-larger-than=4000)
set(TARN_STUB_LINK_FLAGS
  -nostdlib -mwindows -s
  -Wl,--gc-sections -Wl,--disable-dynamicbase -Wl,--no-insert-timestamp
  -Wl,--disable-reloc-section -Wl,--enable-stdcall-fixup -Wl,--tsaware)

# tarn_freestanding(target): no C runtime, the stub's flags.
function(tarn_freestanding target)
  target_compile_options(${target} PRIVATE ${TARN_STUB_COMPILE_FLAGS})
  target_link_options(${target} PRIVATE ${TARN_STUB_LINK_FLAGS})
endfunction()
