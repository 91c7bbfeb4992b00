// option_table.cpp: the escapings of the command line's values.
#include "launch/option_table.h"

#include "launch/template_text.h"
#include "process/command_line.h"

namespace velmor::launch {

std::string EscapeValue(Escaping escaping, const std::string& value) {
  switch (escaping) {
    case Escaping::kQuoted:
      return QuotedValue(value);
    case Escaping::kOptionValueQuoted:
      return QuotedValue(DoubleCommas(value));
    case Escaping::kTemplateValue:
      // An empty value adds nothing, as it always has; "" would be an argument of its own.
      return value.empty() ? value : process::QuoteArgument(value);
  }
  return value;
}

std::string OptionText(const OptionField& field, const std::string& value) {
  return field.option + EscapeValue(field.escaping, value);
}

std::string FillArgumentTemplate(const std::string& template_text, const std::string& value) {
  return FillTemplateWith(
      template_text, [&value](const std::string& before, const std::string& rest) {
        if (value.empty()) return value;
        // Inside quotes the template opened, a blank needs nothing, but a quote or a backslash
        // before the closing quote would end them.
        if (process::QuotingOpenAtEnd(before)) {
          return process::EscapeInsideQuotes(value, !rest.empty() && rest.front() == '"');
        }
        return EscapeValue(Escaping::kTemplateValue, value);
      });
}

}  // namespace velmor::launch
