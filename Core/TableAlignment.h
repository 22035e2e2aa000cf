#pragma once

namespace vantle {

// How a Markdown table column lines up its cells.
enum class TableAlignment { left, center, right };

} // namespace vantle
