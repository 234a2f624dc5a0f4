#pragma once

// Every registry record type with its null entry and null test, for readers of any registry.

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
