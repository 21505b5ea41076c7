// Tarnolex: the file layer, beneath the modules: case-insensitive lookup
// (lookup.h), the page-aligned buffer and the block line reader
// (linereader.h), the flush thread (syncer.h), the atomic result writer
// with the registry of its temporary files (outfile.h), and the private
// temporary directory (tempdir.h).
#ifndef TARNOLEX_FILEIO_H
#define TARNOLEX_FILEIO_H

#include "linereader.h"
#include "lookup.h"
#include "outfile.h"
#include "syncer.h"
#include "tempdir.h"

#endif
