// ArchiveModes.h -- what a directory read makes of a multi-disk archive and of one without an end record.
#pragma once

enum TMultiMode {
    mmNone,
    mmSpan,
    mmBlocks,
};

enum TIncompleteZipMode {
    izAssumeMulti,
    izAssumeBad,
    izAssumeNotAZip,
};
