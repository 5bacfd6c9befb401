import { useCallback, useLayoutEffect, useRef } from 'react';
import { defaultRangeExtractor, useVirtualizer } from '@tanstack/react-virtual';
import { Check, Music } from 'lucide-react';
import { rowsToDraw } from '../logic/listKeys.js';
import PluginListRow from './PluginListRow.jsx';
import { useActiveRow } from './useActiveRow.js';
import { useFocusBackAfter } from './useFocusBackAfter.js';

// A row is about this tall; each is measured once drawn.
const ROW_ESTIMATE_PX = 85;
// Rows drawn beyond the visible ones, so a quick scroll shows no gap.
const OVERSCAN_ROWS = 8;

// The header box compares counts only: with as many plug-ins ticked as rows shown it is full,
// even when the ticked ones are hidden by a filter, and a click on it then clears them.
function headerBoxState(rowCount, checkedCount) {
  if (rowCount > 0 && checkedCount === rowCount) return 'full';
  if (checkedCount > 0 && checkedCount < rowCount) return 'partial';
  return 'empty';
}

// "All ticked" is filled, "some ticked" only outlined in the accent colour; both draw the check.
const HEADER_BOX_STYLES = {
  full: 'border-[var(--accent)] bg-[var(--accent)]',
  partial: 'border-[var(--accent)]',
  empty: 'border-gray-300',
};

// The toolbar's bulk buttons go once no plug-in is ticked any more (the action done): a focus they
// had goes to the header's box, not to the top of the page.
function HeaderBar({ rowCount, selectedPluginIds, onSelectAll, onClearSelection }) {
  const box = headerBoxState(rowCount, selectedPluginIds.size);
  const selectAll = useRef(null);
  const ticked = selectedPluginIds.size > 0;
  const wasTicked = useRef(ticked);
  useLayoutEffect(() => {
    const lost = !document.activeElement || document.activeElement === document.body;
    if (wasTicked.current && !ticked && lost) selectAll.current?.focus();
    wasTicked.current = ticked;
  }, [ticked]);
  return (
    <div className="flex h-12 shrink-0 items-center border-b border-gray-200 bg-white px-4" data-testid="list-header">
      <div className="flex min-w-0 items-center gap-3">
        <button
          ref={selectAll}
          type="button"
          role="checkbox"
          aria-checked={box === 'full' ? true : box === 'partial' ? 'mixed' : false}
          aria-label="Select All"
          data-testid="select-all"
          data-state={box}
          className={`flex h-5 w-5 shrink-0 items-center justify-center rounded border-2 ${HEADER_BOX_STYLES[box]}`}
          onClick={box === 'full' ? onClearSelection : onSelectAll}
        >
          {box === 'empty' ? null : <Check className="h-3.5 w-3.5 text-[var(--text-dark)]" strokeWidth={3} />}
        </button>
        <span className="truncate text-sm font-medium text-gray-700">Select All ({rowCount})</span>
      </div>
    </div>
  );
}

export default function PluginList({
  plugins,
  listKey,
  selectedPlugin,
  selectedPluginIds,
  onSelectPlugin,
  onTogglePlugin,
  onToggleSelection,
  onSelectAll,
  onClearSelection,
}) {
  const selectedId = selectedPlugin?.id;
  const rows = plugins;
  const scroller = useRef(null);
  // The virtualizer works out every row's place again whenever this function changes: a new
  // one at every render cost a pass over all 20,000 rows each time.
  const getItemKey = useCallback((index) => rows[index].id, [rows]);
  const { activeIndex, activeId, scrollTo, handlers } = useActiveRow(rows, listKey, scroller, { onSelect: onSelectPlugin, onToggleCheck: onToggleSelection });
  const rangeExtractor = useCallback((range) => rowsToDraw(defaultRangeExtractor(range), activeIndex, rows.length), [activeIndex, rows.length]);
  // Only the rows in view (and a few around them) are drawn: a library of thousands would
  // otherwise cost seconds to lay out and every search keystroke a full pass over it.
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_ESTIMATE_PX,
    // Until the scroller is measured, the window's size stands for it: the list is never
    // taller, and with no size at all the first drawing held only the overscan rows, so the
    // rest came in a second render with a second forced layout.
    initialRect: { width: window.innerWidth, height: window.innerHeight },
    overscan: OVERSCAN_ROWS,
    getItemKey,
    rangeExtractor,
  });
  scrollTo.current = (index) => virtualizer.scrollToIndex(index, { align: 'auto' });
  // When the last rows go (a bulk uninstall of all of them), a focus they or the bulk buttons had
  // stays in the list, on its empty panel, not on the page's body.
  const emptyPanel = useRef(null);
  useFocusBackAfter(rows.length > 0, emptyPanel);
  if (rows.length === 0) {
    return (
      <div ref={emptyPanel} tabIndex={-1} role="group" aria-label="Plugins" className="@container flex min-w-0 flex-1 flex-col overflow-hidden rounded-xl bg-white">
        <div className="flex flex-1 flex-col items-center justify-center p-8 text-center" data-testid="plugin-list-empty">
          <div className="mb-4 flex h-16 w-16 items-center justify-center rounded-xl bg-gray-100">
            <Music className="h-8 w-8 text-gray-400" aria-hidden="true" />
          </div>
          <p className="font-semibold text-[var(--text-dark)]">No plugins found</p>
          <p className="mt-1 text-sm text-[var(--text-muted)]">Try adjusting your filters or click Rescan to search for plugins</p>
        </div>
      </div>
    );
  }

  return (
    <div
      className="@container flex min-h-0 min-w-0 flex-1 flex-col overflow-hidden rounded-xl bg-white"
      role="grid"
      aria-label="Plugins"
      aria-rowcount={rows.length}
      data-testid="plugin-list"
    >
      <HeaderBar rowCount={rows.length} selectedPluginIds={selectedPluginIds} onSelectAll={onSelectAll} onClearSelection={onClearSelection} />
      <div
        ref={scroller}
        className="min-h-0 flex-1 overflow-y-auto"
        data-testid="plugin-scroller"
        {...handlers}
      >
        <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => {
            const plugin = rows[item.index];
            return (
              <div
                key={item.key}
                ref={virtualizer.measureElement}
                data-index={item.index}
                className="absolute top-0 left-0 w-full border-b border-gray-100"
                style={{ transform: `translateY(${item.start}px)` }}
              >
                <PluginListRow
                  plugin={plugin}
                  rowIndex={item.index}
                  isActive={plugin.id === activeId}
                  isSelected={plugin.id === selectedId}
                  isChecked={selectedPluginIds.has(plugin.id)}
                  onSelect={onSelectPlugin}
                  onToggle={onTogglePlugin}
                  onToggleCheck={onToggleSelection}
                />
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
