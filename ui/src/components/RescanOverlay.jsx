import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';

// Covers the whole window while a scan or refresh runs, so nothing under it can be used: the
// root makes what it covers inert, and the overlay, drawn straight into the document's body
// outside that page, holds the focus meanwhile, so no key reaches the page under it either. When
// it goes, the focus goes back to the control that had it as the scan began (Refresh Plugins,
// disabled while it runs), when that is still there.
const TITLE = 'Vosterly';
const DEFAULT_MESSAGE = 'Re-scanning all plugins, this could take a few minutes... Please do not close the window.';

// The letters bob one after another; the bar's fill shimmers.
const ANIMATION_RULES = `
@keyframes gentlePop { 0%, 100% { transform: translateY(0); } 50% { transform: translateY(-3px); } }
${Array.from({ length: 8 }, (_, i) => `.letter-pop:nth-child(${i + 1}) { animation: gentlePop 2s ease-in-out ${(i * 0.2).toFixed(1)}s infinite; }`).join('\n')}
@keyframes shimmer { 0% { background-position: -200px 0; } 100% { background-position: calc(200px + 100%) 0; } }
.progress-bar {
  background: linear-gradient(90deg, #d3e157 0%, #b8d04f 50%, #d3e157 100%);
  background-size: 200px 100%;
  animation: shimmer 2s linear infinite;
}
`;

export default function RescanOverlay({ isScanning, ...scan }) {
  return isScanning ? <ScanScreen {...scan} /> : null;
}

function ScanScreen({ progress = 0, currentStep, message }) {
  const screen = useRef(null);
  // Read while rendering the first time, before the control that started the scan is disabled.
  const [opener] = useState(() => document.activeElement);
  useLayoutEffect(() => {
    screen.current.focus({ preventScroll: true });
  }, []);
  // After the page under it has been drawn usable again: the opener is enabled by then.
  useEffect(
    () => () => {
      const lost = !document.activeElement || document.activeElement === document.body;
      if (lost && opener?.isConnected && opener !== document.body && !opener.disabled) opener.focus();
    },
    [opener],
  );
  const shown = Math.min(100, Math.max(0, Number(progress) || 0));
  return createPortal(
    <div
      ref={screen}
      tabIndex={-1}
      data-testid="rescan-overlay"
      role="status"
      aria-live="polite"
      style={{
        position: 'fixed',
        inset: 0,
        zIndex: 9999,
        background: 'rgba(232, 235, 228, 0.9)',
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
        color: '#1A1A1A',
        textAlign: 'center',
        padding: 20,
        pointerEvents: 'all',
        outline: 'none',
      }}
    >
      <style>{ANIMATION_RULES}</style>
      <div
        style={{
          fontFamily: "'Climate Crisis', cursive",
          fontSize: 48,
          fontWeight: 400,
          marginBottom: 40,
        }}
      >
        {[...TITLE].map((letter, index) => (
          <span key={index} className="letter-pop" style={{ display: 'inline-block' }}>
            {letter === ' ' ? '\u00a0' : letter}
          </span>
        ))}
      </div>
      <div style={{ width: 300, maxWidth: '90%', marginBottom: 20 }}>
        <div style={{ height: 8, background: 'rgba(26, 26, 26, 0.1)', borderRadius: 4, marginBottom: 8 }}>
          <div
            className="progress-bar"
            style={{ height: '100%', borderRadius: 4, width: `${shown}%`, transition: 'width 0.3s ease-out' }}
          />
        </div>
        <div style={{ fontSize: 14, fontWeight: 600, fontFamily: 'system-ui, sans-serif', marginBottom: 8 }}>
          {Math.round(Number(progress) || 0)}% Complete
        </div>
      </div>
      {currentStep ? (
        <div style={{ fontSize: 14, fontWeight: 500, maxWidth: 400, marginBottom: 12 }}>{currentStep}</div>
      ) : null}
      <div style={{ fontSize: 14, fontWeight: 400, color: '#666', maxWidth: 400, lineHeight: 1.4 }}>
        {message || DEFAULT_MESSAGE}
      </div>
    </div>,
    document.body,
  );
}
