#pragma once
#include <optional>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace records {

// One result row, each column as the engine writes it as text (nullopt: NULL).
using TextRow = std::vector<std::optional<std::string>>;

// Runs a query whose placeholders take `params` in order, all bound as text
// through the engine's prepared statements, and answers its first `columns`
// columns of every row as text. Reading every column as text keeps the
// engines' differing numeric types out of the callers.
std::vector<TextRow> QueryText(soci::session& sql, const std::string& query, const std::vector<std::string>& params,
                               int columns);

// Helpers for reading a TextRow's cells.
std::string Text(const TextRow& row, size_t column);          // "" for NULL
long long Integer(const TextRow& row, size_t column);         // 0 for NULL
double Real(const TextRow& row, size_t column);               // 0 for NULL

}  // namespace records
