#pragma once

// Every registry record type with its null entry and null test, for readers of any registry.
//
// One convention for all of them: a record's key field is plain text (empty: the record has no key and is
// not stored), its other texts are optional (nullopt: nil), and every field has a default, so a row written
// with designated initialisers names only the fields it sets. A look-up answers a copy of the stored record,
// or the registry's null entry for a key it does not hold; readers test the answer with the record's
// IsNull function. Copies rather than references, because the field names change under their lock while
// other threads read them and a user-defined field's records are made on each request.

#include "core/registry/CBCollectibleExportMetadata.h"
#include "core/registry/CBEditLookupMetadata.h"
#include "core/registry/CBEditPersonTableColumnMetadata.h"
#include "core/registry/CBFieldDefaultMetadata.h"
#include "core/registry/CBFieldNameMetadata.h"
#include "core/registry/CBFolderMetadata.h"
#include "core/registry/CBLookupExportMetadata.h"
#include "core/registry/CBProxyMetadata.h"
#include "core/registry/CBQuickSearchFieldsMetadata.h"
#include "core/registry/CBSyncItemMetadata.h"
#include "core/registry/CBTableColumnMetadata.h"
#include "core/registry/CBTransientMetadata.h"
#include "core/registry/CBUpdateFilesColumnMetadata.h"
#include "core/registry/CBUpdateFilesMetadata.h"
#include "core/registry/CBXMLImportImageMetadata.h"
#include "core/registry/CBXMLParsingMetadata.h"
