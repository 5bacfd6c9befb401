// What the tag creation form says about a name before it is sent. Names are unique as the
// database stores them: trimmed, and compared exactly.
export function tagNameProblem(name, tags) {
  const trimmed = name.trim();
  if (!trimmed) return null;
  return (tags ?? []).some((tag) => tag.name === trimmed) ? `A tag named "${trimmed}" already exists` : null;
}
