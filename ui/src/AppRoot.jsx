import { useEffect, useRef, useState } from 'react';
import { AudioLines, CircleAlert, Tags } from 'lucide-react';
import { callCommand, subscribeEvent } from './bridge.js';

const SPLASH_FADE_DELAY_MS = 400;

function describeTags(tagData) {
  const count = Array.isArray(tagData?.tags) ? tagData.tags.length : 0;
  return `Back end answered: ${count} ${count === 1 ? 'tag' : 'tags'}`;
}

// The top-level component. While its start-up runs it renders nothing, so the document's own
// splash stays in view; when the start-up has finished it fills the bar and fades the splash out.
export default function AppRoot() {
  const [loading, setLoading] = useState(true);
  const [bridgeStatus, setBridgeStatus] = useState({ ok: true, text: '' });
  const [progress, setProgress] = useState(0);
  const [currentStep, setCurrentStep] = useState('');
  // The start-up must run once, even where strict mode mounts the component twice.
  const initialized = useRef(false);

  useEffect(() => {
    if (initialized.current) return;
    initialized.current = true;

    // Kept for the page's lifetime: the root is never unmounted.
    subscribeEvent('scan-progress', ({ payload }) => {
      setProgress(Number(payload?.progress) || 0);
      setCurrentStep(String(payload?.step ?? ''));
    });

    (async () => {
      try {
        setBridgeStatus({ ok: true, text: describeTags(await callCommand('get_tags', {})) });
      } catch (error) {
        console.error('Failed to load tags:', error);
        setBridgeStatus({ ok: false, text: `Back end said: ${error}` });
      }
      setLoading(false);
      window.completeLoader?.();
      setTimeout(() => window.hideLoader?.(), SPLASH_FADE_DELAY_MS);
    })();
  }, []);

  if (loading) return null;

  return (
    <div className="flex h-full w-full overflow-hidden bg-main text-dark">
      <aside className="flex w-64 shrink-0 flex-col gap-6 bg-[var(--bg-card)] p-5 text-[var(--text-light)]">
        <div className="flex items-center gap-3">
          <AudioLines className="h-6 w-6 text-[var(--accent)]" aria-hidden="true" />
          <span className="text-xl font-semibold tracking-wide">Vosterly</span>
        </div>
        <p className="text-sm text-[var(--text-muted)]">Audio plug-in library</p>
      </aside>
      <main className="flex flex-1 flex-col gap-4 overflow-auto p-8">
        <h1 className="text-2xl font-semibold">Library</h1>
        <div
          data-testid="bridge-status"
          className={`flex items-center gap-2 rounded-xl border px-4 py-3 text-sm ${
            bridgeStatus.ok
              ? 'border-[var(--border-light)] bg-white/60'
              : 'border-red-300 bg-red-50 text-red-800'
          }`}
        >
          {bridgeStatus.ok ? (
            <Tags className="h-4 w-4 shrink-0 text-[var(--accent-dark)]" aria-hidden="true" />
          ) : (
            <CircleAlert className="h-4 w-4 shrink-0" aria-hidden="true" />
          )}
          <span>{bridgeStatus.text}</span>
        </div>
        {currentStep && (
          <p data-testid="scan-progress" className="text-sm text-[var(--text-muted)]">
            {progress}% {currentStep}
          </p>
        )}
      </main>
    </div>
  );
}
