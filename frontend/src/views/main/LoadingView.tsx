export function LoadingView() {
  return (
    <div className="loading-view" aria-busy="true">
      <span className="spinner" aria-hidden="true" />
      <p className="loading-view__text">Opening Velmora</p>
    </div>
  );
}
