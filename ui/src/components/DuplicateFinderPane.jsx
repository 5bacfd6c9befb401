import { useLayoutEffect, useRef, useState } from 'react';
import { ArrowDown, ArrowUp, CircleAlert, CircleCheckBig, Filter, Info, LoaderCircle, TriangleAlert } from 'lucide-react';
import { nextSort, shownGroups, toggleFormat } from '../logic/duplicateReport.js';
import DuplicateGroupCard from './DuplicateGroupCard.jsx';
import QuickCleanupInfoDialog from './QuickCleanupInfoDialog.jsx';
import { duplicateFilterNote, duplicateSummary } from '../logic/messages.js';

const FILTER_FORMATS = ['AU', 'VST', 'VST3', 'AAX'];
const ACTIVE_FILTER = { AU: 'bg-purple-600', VST: 'bg-orange-500', VST3: 'bg-teal-600', AAX: 'bg-blue-600' };
const SORT_BUTTONS = [
  ['name', 'Name'],
  ['confidence', 'Confidence'],
  ['count', 'Count'],
];

function SearchScreen({ running, progress, onSearch, resume }) {
  if (running) {
    const percent = progress.total > 0 ? (progress.current / progress.total) * 100 : 0;
    return (
      <div ref={resume} tabIndex={-1} className="flex h-full flex-col items-center justify-center text-center outline-none" data-testid="duplicate-search-running">
        <span className="mb-4 flex h-16 w-16 items-center justify-center rounded-2xl bg-[var(--accent)]">
          <LoaderCircle className="h-8 w-8 animate-spin text-[var(--text-dark)]" aria-hidden="true" />
        </span>
        <h2 className="text-xl font-semibold text-[var(--text-dark)]">Running Duplicate Finder...</h2>
        <p className="mt-1 text-xs italic text-[var(--text-muted)]">Finder? I hardly know her!</p>
        <p className="mt-4 text-sm text-[var(--text-dark)]">{progress.message || 'Analyzing plugins...'}</p>
        {progress.total > 0 && (
          <div className="mt-3 w-72">
            <div className="h-2 overflow-hidden rounded-full bg-gray-200">
              <div className="h-full rounded-full bg-[var(--accent-dark)]" style={{ width: `${percent}%` }} />
            </div>
            <p className="mt-1 text-xs text-[var(--text-muted)]">{Math.round(percent)}%</p>
          </div>
        )}
      </div>
    );
  }
  return (
    <div className="flex h-full flex-col items-center justify-center text-center">
      <span className="mb-4 flex h-16 w-16 items-center justify-center rounded-2xl bg-gray-100">
        <CircleAlert className="h-8 w-8 text-[var(--text-muted)]" aria-hidden="true" />
      </span>
      <h2 className="text-xl font-semibold text-[var(--text-dark)]">Duplicate Plugin Finder</h2>
      <p className="mb-5 mt-2 max-w-md text-sm text-[var(--text-muted)]">
        Scan your plugin directories to find duplicate installations across different formats (AU, VST, VST3).
      </p>
      <button ref={resume} type="button" className="btn-accent" onClick={onSearch}>Scan for Duplicates</button>
    </div>
  );
}

function FigureCard({ label, value, testId }) {
  return (
    <div className="rounded-xl border border-[var(--border-light)] bg-white p-4">
      <p className="text-xs text-[var(--text-muted)]">{label}</p>
      <p className="text-2xl font-semibold text-[var(--text-dark)]" data-testid={testId}>{value}</p>
    </div>
  );
}

// Finds the plug-ins installed in more than one format and moves the copies the user does not
// want into the bin: the root searches and removes (`finder` is how far it is, `actions` what it
// does); the pane shows the report, its sort and format filter, and reports the user's choices.
export default function DuplicateFinderPane({ finder, actions }) {
  const { report, searched, running, progress, marks, preferredFormat } = finder;
  const [expanded, setExpanded] = useState(() => new Set());
  const [sort, setSort] = useState({ sortKey: 'name', direction: 'asc' });
  const [formats, setFormats] = useState([]);
  const [filterOpen, setFilterOpen] = useState(false);
  const [infoOpen, setInfoOpen] = useState(false);
  // Each showing of the pane starts afresh, before anything of an earlier one is drawn.
  useLayoutEffect(() => {
    actions.start();
    return actions.leave;
  }, [actions]);

  // A search swaps the whole screen, and the button that started it goes with it: the focus goes
  // on to the screen in its place (the running search, then the results' "Scan Again") instead of
  // falling to the page's body, where the next Tab would start from the top of the page.
  const resume = useRef(null);
  useLayoutEffect(() => {
    const onNothing = !document.activeElement || document.activeElement === document.body;
    if (onNothing) resume.current?.focus();
  }, [running, searched]);

  const toggleExpanded = (index) =>
    setExpanded((current) => {
      const next = new Set(current);
      if (next.has(index)) next.delete(index);
      else next.add(index);
      return next;
    });

  const clearFilters = () => {
    setFormats([]);
    setSort({ sortKey: 'name', direction: 'asc' });
  };

  if (running || !searched) return <SearchScreen running={running} progress={progress} onSearch={actions.search} resume={resume} />;

  const groups = report?.groups ?? [];
  const shown = shownGroups(report, { formats, ...sort });
  const filtering = formats.length > 0;

  return (
    <div className="space-y-5">
      <div className="flex items-center justify-between gap-4 rounded-xl border border-[var(--border-light)] bg-white p-5">
        <h1 className="text-2xl font-semibold text-[var(--text-dark)]">Duplicate Plugins</h1>
        <button ref={resume} type="button" className="btn-accent shrink-0 whitespace-nowrap" onClick={actions.search}>Scan Again</button>
      </div>

      {/* In a narrow pane the format and its button go under the text rather than squeeze it. */}
      <div className="flex flex-wrap items-center gap-x-4 gap-y-3 rounded-xl border border-yellow-200 bg-yellow-50 p-5" data-testid="quick-cleanup">
        <TriangleAlert className="h-6 w-6 shrink-0 text-yellow-500" aria-hidden="true" />
        <div className="min-w-[12rem] flex-1">
          <p className="flex items-center gap-1.5 font-semibold text-[var(--text-dark)]">
            Quick Cleanup
            <button type="button" aria-label="Quick Cleanup info" onClick={() => setInfoOpen(true)} className="rounded-full p-0.5 text-[var(--text-muted)] hover:bg-black/5">
              <Info className="h-4 w-4" aria-hidden="true" />
            </button>
          </p>
          <p className="text-sm text-[var(--text-muted)]" data-testid="quick-cleanup-line">Delete all duplicates except your preferred format</p>
        </div>
        <div className="ml-auto flex shrink-0 items-center gap-4">
          <select
            aria-label="Preferred format"
            value={preferredFormat}
            onChange={(event) => actions.choosePreferredFormat(event.target.value)}
            className="shrink-0 rounded-lg border border-[var(--border-light)] bg-white px-3 py-1.5 text-sm"
          >
            <option value="VST3">VST3</option>
            <option value="VST">VST</option>
            <option value="AU">AU</option>
          </select>
          <button type="button" onClick={actions.quickCleanup} className="shrink-0 rounded-full bg-yellow-400 px-5 py-2 text-sm font-semibold text-[var(--text-dark)] hover:bg-yellow-500">
            Delete Others
          </button>
        </div>
      </div>

      <div className="grid grid-cols-3 gap-4">
        <FigureCard label="Total Duplicates" value={report?.total_duplicates_found ?? 0} testId="figure-total" />
        <FigureCard label="Scan Time" value={`${((Number(report?.scan_time_ms) || 0) / 1000).toFixed(1)}s`} testId="figure-time" />
        <FigureCard label="Plugins Scanned" value={report?.total_plugins_scanned ?? 0} testId="figure-scanned" />
      </div>

      <p className="text-sm text-[var(--text-dark)]" data-testid="duplicate-summary">
        {duplicateSummary(report?.total_duplicates_found ?? 0, groups.length)}
        {filtering && <span className="ml-1 text-blue-600">{duplicateFilterNote(shown.length)}</span>}
      </p>

      <div className="flex flex-wrap items-center gap-2">
        <span className="text-sm text-[var(--text-muted)]">Sort by:</span>
        {SORT_BUTTONS.map(([key, label]) => {
          const active = sort.sortKey === key;
          const Arrow = sort.direction === 'asc' ? ArrowUp : ArrowDown;
          return (
            <button
              key={key}
              type="button"
              aria-pressed={active}
              onClick={() => setSort((current) => nextSort(current, key))}
              className={`inline-flex items-center gap-1 rounded-full px-3 py-1 text-sm font-medium ${
                active ? 'bg-[var(--accent)] text-[var(--text-dark)]' : 'border border-[var(--border-light)] bg-white text-[var(--text-dark)] hover:bg-gray-50'
              }`}
            >
              {label}
              {active && <Arrow className="h-3.5 w-3.5" aria-label={sort.direction === 'asc' ? 'ascending' : 'descending'} />}
            </button>
          );
        })}
        <button
          type="button"
          aria-expanded={filterOpen}
          onClick={() => setFilterOpen((open) => !open)}
          className={`ml-auto inline-flex items-center gap-1.5 rounded-full px-3 py-1 text-sm font-medium ${
            filtering ? 'bg-blue-600 text-white' : 'border border-[var(--border-light)] bg-white text-[var(--text-dark)] hover:bg-gray-50'
          }`}
        >
          <Filter className="h-3.5 w-3.5" aria-hidden="true" />
          Filter by Format
          {filtering && <span className="rounded-full bg-white px-1.5 text-xs font-semibold text-blue-600">{formats.length}</span>}
        </button>
      </div>

      {filterOpen && (
        <div className="flex flex-wrap items-center gap-2 rounded-xl border border-[var(--border-light)] bg-gray-50 p-3" data-testid="format-filter">
          {FILTER_FORMATS.map((format) => {
            const active = formats.includes(format);
            return (
              <button
                key={format}
                type="button"
                aria-pressed={active}
                onClick={() => setFormats((current) => toggleFormat(current, format))}
                className={`rounded-full px-3 py-1 text-sm font-semibold ${active ? `${ACTIVE_FILTER[format]} text-white` : 'border border-gray-300 bg-white text-[var(--text-dark)]'}`}
              >
                {format}
              </button>
            );
          })}
          {filtering && (
            <button type="button" onClick={clearFilters} className="ml-auto text-sm text-blue-600 hover:underline">Clear filters</button>
          )}
        </div>
      )}

      {groups.length === 0 ? (
        <div className="flex flex-col items-center py-10 text-center">
          <span className="mb-3 flex h-14 w-14 items-center justify-center rounded-2xl bg-green-100">
            <CircleCheckBig className="h-7 w-7 text-green-600" aria-hidden="true" />
          </span>
          <p className="font-semibold text-[var(--text-dark)]">No Duplicates Found</p>
          <p className="text-sm text-[var(--text-muted)]">Your plugin collection is clean!</p>
        </div>
      ) : shown.length === 0 ? (
        <div className="py-10 text-center">
          <p className="font-semibold text-[var(--text-dark)]">No Groups Match Filter</p>
          <p className="text-sm text-[var(--text-muted)]">Try adjusting your filter settings</p>
        </div>
      ) : (
        <div className="space-y-3">
          {shown.map(({ group, index }) => (
            <DuplicateGroupCard
              key={index}
              group={group}
              expanded={expanded.has(index)}
              markedIds={marks[index] ?? []}
              onToggleExpanded={() => toggleExpanded(index)}
              onToggleMark={(id) => actions.toggleMarked(index, id)}
              onDeleteMarked={() => actions.deleteMarked(index)}
            />
          ))}
        </div>
      )}

      {infoOpen && <QuickCleanupInfoDialog onClose={() => setInfoOpen(false)} />}
    </div>
  );
}
