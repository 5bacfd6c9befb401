import { Check, ChevronRight, Copy, Trash2 } from 'lucide-react';
import { confidenceTone, duplicateSizeText, groupSizeText, shortDateText } from '../logic/duplicateReport.js';
import { duplicateGroupLine } from '../logic/messages.js';

const TONE_TILES = { high: 'bg-green-100 text-green-700', medium: 'bg-yellow-100 text-yellow-700', low: 'bg-red-100 text-red-700' };
const FORMAT_TILES = { AU: 'bg-purple-600', VST: 'bg-orange-500', VST3: 'bg-teal-600' };

function MemberRow({ member, marked, onToggle }) {
  return (
    <li className={`flex items-center gap-3 px-4 py-3 ${marked ? 'bg-red-50' : ''}`} data-testid="duplicate-member">
      <button
        type="button"
        role="checkbox"
        aria-checked={marked}
        aria-label={`Mark ${member.name} (${member.format}) for deletion`}
        onClick={onToggle}
        className={`flex h-5 w-5 shrink-0 items-center justify-center rounded border-2 ${
          marked ? 'border-[var(--accent)] bg-[var(--accent)]' : 'border-gray-300 hover:border-[var(--accent)]'
        }`}
      >
        {marked && <Check className="h-3.5 w-3.5 text-[var(--text-dark)]" aria-hidden="true" />}
      </button>
      <span className={`flex h-10 w-10 shrink-0 items-center justify-center rounded-lg text-[10px] font-bold text-white ${FORMAT_TILES[member.format] ?? 'bg-gray-500'}`}>
        {member.format}
      </span>
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-medium text-[var(--text-dark)]">
          {member.name} <span className="font-mono text-xs text-[var(--text-muted)]">v{member.version}</span>
        </p>
        {member.modified_date && <p className="text-xs text-[var(--text-muted)]">Modified: {shortDateText(member.modified_date)}</p>}
        <p className="truncate font-mono text-xs text-[var(--text-muted)]" title={member.path}>{member.path}</p>
        {member.file_size > 0 && <p className="text-xs text-[var(--text-muted)]">Size: {duplicateSizeText(member.file_size)}</p>}
      </div>
      {marked ? (
        <span className="shrink-0 rounded-full bg-red-100 px-2.5 py-0.5 text-xs font-semibold text-red-700">Will Delete</span>
      ) : (
        <span className="shrink-0 rounded-full bg-gray-100 px-2.5 py-0.5 text-xs font-semibold text-gray-600">Will Keep</span>
      )}
    </li>
  );
}

// One group of the report: the header folds it open; the rows mark members for removal.
export default function DuplicateGroupCard({ group, expanded, markedIds, onToggleExpanded, onToggleMark, onDeleteMarked }) {
  const members = group.duplicates ?? [];
  const marked = new Set(markedIds);
  return (
    <article className="overflow-hidden rounded-xl border border-[var(--border-light)] bg-white" data-testid="duplicate-group">
      <button type="button" onClick={onToggleExpanded} aria-expanded={expanded} className="flex w-full items-center gap-3 px-4 py-3 text-left hover:bg-gray-50">
        <span className={`flex h-10 w-10 shrink-0 items-center justify-center rounded-lg ${TONE_TILES[confidenceTone(group.confidence)]}`}>
          <Copy className="h-5 w-5" aria-hidden="true" />
        </span>
        <span className="min-w-0 flex-1">
          <span className="block truncate font-semibold text-[var(--text-dark)]">{group.plugin_name}</span>
          <span className="block text-xs text-[var(--text-muted)]">
            {duplicateGroupLine(members.length, group.confidence)}
          </span>
        </span>
        <span className="shrink-0 rounded-full bg-gray-100 px-2.5 py-0.5 text-xs font-medium text-gray-700">{groupSizeText(group)}</span>
        <ChevronRight className={`h-5 w-5 shrink-0 text-[var(--text-muted)] transition-transform ${expanded ? 'rotate-90' : ''}`} aria-hidden="true" />
      </button>
      {expanded && (
        <div className="border-t border-[var(--border-light)]">
          <ul className="divide-y divide-gray-100">
            {members.map((member) => (
              <MemberRow key={member.id} member={member} marked={marked.has(member.id)} onToggle={() => onToggleMark(member.id)} />
            ))}
          </ul>
          <div className="flex items-center justify-between border-t border-[var(--border-light)] bg-gray-50 px-4 py-3">
            <span className="text-sm text-[var(--text-dark)]">Marked for deletion: {members.filter((m) => marked.has(m.id)).length} / {members.length}</span>
            <button type="button" className="btn-accent inline-flex items-center gap-1.5 text-sm" onClick={onDeleteMarked}>
              <Trash2 className="h-4 w-4" aria-hidden="true" />
              Delete Marked
            </button>
          </div>
        </div>
      )}
    </article>
  );
}
