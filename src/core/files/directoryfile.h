#pragma once

#include "files/spreadsheet.h"
#include "store/directory.h"

// A spreadsheet file of users (Usuario;Nome;Setor) or extensions (Ramal;Nome;Setor), a header
// line first. An import is all or nothing: a bad line throws Failure naming the file, the line
// and the reason, and nothing changes.
Directory::Counts importDirectoryFile(Directory &directory, const QString &path);
void exportDirectoryFile(Directory &directory, const QString &path,
                         SpreadsheetEncoding encoding = SpreadsheetEncoding::Utf8WithBom);
