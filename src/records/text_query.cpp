#include "records/text_query.h"

#include <soci/soci.h>

#include <cstdlib>

namespace records {

std::vector<TextRow> QueryText(soci::session& sql, const std::string& query, const std::vector<std::string>& params,
                               int columns) {
  std::vector<std::string> values(static_cast<size_t>(columns));
  std::vector<soci::indicator> present(static_cast<size_t>(columns), soci::i_ok);
  std::vector<std::string> bound = params;
  soci::statement statement(sql);
  for (size_t i = 0; i < values.size(); ++i) statement.exchange(soci::into(values[i], present[i]));
  for (std::string& param : bound) statement.exchange(soci::use(param));
  statement.alloc();
  statement.prepare(query);
  statement.define_and_bind();
  std::vector<TextRow> rows;
  if (!statement.execute(true)) return rows;
  do {
    TextRow row(values.size());
    for (size_t i = 0; i < values.size(); ++i)
      if (present[i] != soci::i_null) row[i] = values[i];
    rows.push_back(std::move(row));
  } while (statement.fetch());
  return rows;
}

std::string Text(const TextRow& row, size_t column) { return row.at(column).value_or(""); }

long long Integer(const TextRow& row, size_t column) {
  const std::optional<std::string>& cell = row.at(column);
  return cell ? std::strtoll(cell->c_str(), nullptr, 10) : 0;
}

double Real(const TextRow& row, size_t column) {
  const std::optional<std::string>& cell = row.at(column);
  return cell ? std::strtod(cell->c_str(), nullptr) : 0;
}

}  // namespace records
