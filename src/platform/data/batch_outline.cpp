#include "platform/data/batch_outline.h"

#include <vector>

#include "platform/dialect/batch_splitter.h"
#include "platform/dialect/tsql_tokenizer.h"
#include "platform/runtime/text.h"

namespace orv::ado {

BatchOutline OutlineBatch(std::string_view sql) {
  const std::vector<dialect::Token> tokens = dialect::Tokenize(sql);
  const std::vector<dialect::TokenRange> statements = dialect::SplitBatch(tokens);
  BatchOutline outline;
  outline.statement_count = statements.size();
  if (!statements.empty() && statements[0].begin < tokens.size()) {
    const dialect::Token& first = tokens[statements[0].begin];
    outline.starts_with_select =
        first.kind == dialect::TokenKind::kWord && EqualsNoCase(first.text, "select");
  }
  return outline;
}

}  // namespace orv::ado
