// The system tables of a new database, as the Jet engine itself creates them,
// with the recovered table entered in them.
//
//   page 2   definition of MSysObjects (17 columns, indexes ParentIdName and Id)
//   page 3   definition of MSysACEs (index ObjectId)
//   page 4   definition of MSysQueries (index ObjectIdAttribute)
//   page 5   definition of MSysRelationships (indexes szRelationship,
//            szObject, szReferencedObject)
//   page 6   the usage maps of these tables, their indexes and long-value
//            columns (31 rows)
//   page 7-8 index leaves of MSysObjects (ParentIdName, Id)
//   page 9   index leaf of MSysACEs;  10 of MSysQueries;  11-13 of MSysRelationships
//   page 14  rows of MSysObjects: the containers Tables, Databases and
//            Relationships, MSysDb, the four system tables, the recovered table
//   page 15  rows of MSysACEs: the engine's permission rows, and one per
//            security id of the "Tables" container for the recovered table
// MSysQueries and MSysRelationships are empty.
#pragma once

#include <string>
#include <utility>

#include "JetFormat.h"

namespace output::mdb {

constexpr uint32_t kCatalogFirstPage = 2;
constexpr uint32_t kCatalogPageCount = 14;  // pages 2 to 15

// Pages 2 to 15, in order. tableName must consist of plain name characters
// (see JetText.h); it is entered with tableDefinitionPage as its Id.
std::vector<ByteString> BuildSystemCatalog(const std::u16string& tableName, uint32_t tableDefinitionPage,
                                           double now);

}  // namespace output::mdb
