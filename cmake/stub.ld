/* The stub's image: two sections, so that the section padding (each
 * section with file data is rounded up to 512 bytes in the file) is paid
 * once, and every byte the code saves is a byte more for the resources.
 *   .bss    the zeroed data alone: no file data at all.  First, so that the
 *           section with the resources is the last one.
 *   .rsrc   everything else: the export directory, the code, the read-only
 *           data, the import tables, then the resources, alone up to the
 *           end of the image: a package builder rewrites them and moves
 *           nothing else.  ld points the resource directory at the start
 *           of the section named .rsrc (trim_pe.py moves it to the resource
 *           tree) and fills the export directory only for a section named
 *           .edata (trim_pe.py points it at the section's start, where the
 *           export directory is); it finds the import directory by the
 *           .idata$N symbols defined here.  The section is code, so it is
 *           not writable (trim_pe.py clears the flag that the import inputs
 *           set; the loader unprotects the import address table itself
 *           while it fills it): there must be no writable data, which the
 *           assertion below checks.
 * No .reloc: the image is never rebased (--disable-dynamicbase). */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .bss __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.bss) *(COMMON)
  }
  .rsrc BLOCK(__section_alignment__) :
  {
    *(.edata)
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*)) *(.rodata) *(.rodata.*)
    . = ALIGN(4);
    ".idata$2" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    /* No import lookup table (.idata$4, discarded below: 4 bytes an
       import and 4 a library).  Each descriptor's lookup-table field is
       then 0, and loaders read the hint/name entries from the address
       table, which holds the same entries until they fill it; ld still
       wants the symbol for the directory entry. */
    ".idata$4" = ABSOLUTE(. - __image_base__);
    ".idata$5" = ABSOLUTE(. - __image_base__);
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    ".idata$6" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$6))
    /* Only the import libraries' tail objects (libNAMEt.o) hold a DLL's
       name in .idata$7; the 4-byte .idata$7 of each imported symbol only
       pulls in its library's head object and is not needed in the image
       (discarded below: 4 bytes an import). */
    KEEP (SORT(*:*t.o)(.idata$7))
    __writable_start__ = .;
    *(.data) *(.data2) *(SORT(.data$*))
    __writable_end__ = .;
    . = ALIGN(4);
    *(.rsrc) *(SORT(.rsrc$*))
  }
  ASSERT(__writable_end__ == __writable_start__,
         "the stub has initialised writable data, which its read-only section cannot hold")
  /DISCARD/ :
  {
    *(.idata$7)
    *(.idata$4)
    *(.reloc) *(.eh_frame*) *(.pdata*) *(.xdata*)
    *(.debug*) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*) *(.comment)
    *(.ctors) *(.dtors) *(.CRT*) *(.tls*)
  }
}
