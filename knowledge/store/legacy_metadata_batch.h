// The records of imported legacy metadata (session titles, tags, lineage and pending forks,
// session-order files, projects, work summaries and file diffs), the batch they travel in
// and what storing a batch did. Each record is immutable and identified by `hash`, the
// SHA-256 of its hash kind, one NUL and its canonical payload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvanel::knowledge {

// imported_session_metadata: hash kind "session." + kind.
struct ImportedSessionMetadata {
  std::string hash;
  std::string provider;
  std::string sessionID;
  std::string kind;  // "title", "tag", "lineage" or "pending_fork"
  std::string parentProvider;
  std::string parentSessionID;
  std::string title;
  std::string value;
  std::string payloadJSON;
  std::string recordedAt;
  std::string sourceDigest;
};

// imported_session_order: hash kind "session_order." + kind.
struct ImportedSessionOrder {
  std::string hash;
  std::string sessionID;
  std::string kind;  // "gauge", "finish" or "audit_report"
  std::string recordedAt;
  std::string payloadJSON;
  std::string sourceDigest;
};

// imported_projects: hash kind "project"; one record per pair of a project and a folder.
struct ImportedProject {
  std::string hash;
  std::string projectID;
  std::string name;
  std::string path;
  std::string status;
  std::string payloadJSON;
  std::string recordedAt;
  std::string sourceDigest;
};

// imported_work_records: hash kind "work"; workID is "legacy-work-" + hash.
struct ImportedWorkRecord {
  std::string hash;
  std::string workID;
  std::string projectPath;
  std::string title;
  std::string body;
  std::string status;  // "complete" or "template"
  std::string payloadJSON;
  std::string createdAt;
  std::string updatedAt;
  std::string sourceDigest;
};

// imported_work_diffs: hash kind "work_diff".
struct ImportedWorkDiff {
  std::string hash;
  std::string diffID;
  std::string repositoryPath;
  std::string absolutePath;
  std::string relativePath;
  std::string sessionID;
  std::string content;
  std::string payloadJSON;
  std::string recordedAt;
  std::string sourceDigest;
};

// One source an import read (a row of legacy_metadata_imports).
struct LegacyMetadataSource {
  std::string digest;         // the source's content digest, 64 hexadecimal digits
  std::string recordsDigest;  // aggregate of every record hash it gave, duplicates included
  std::string kind;  // "session_metadata", "session_order", "projects", "work_summaries", "work_diffs"
  std::int64_t recordCount = 0;
};

// Records to store; within one list no two records should share a hash (a repeated one is
// kept once and counted as existing).
struct LegacyMetadataBatch {
  std::vector<ImportedSessionMetadata> sessionMetadata;
  std::vector<ImportedSessionOrder> sessionOrder;
  std::vector<ImportedProject> projects;
  std::vector<ImportedWorkRecord> workRecords;
  std::vector<ImportedWorkDiff> workDiffs;
  std::vector<LegacyMetadataSource> sources;
};

// imported + existing is the number of records of the five lists; sources do not count.
struct LegacyMetadataCommitResult {
  std::int64_t imported = 0;
  std::int64_t existing = 0;
};

}  // namespace orvanel::knowledge
