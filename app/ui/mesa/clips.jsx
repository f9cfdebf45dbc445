// The clips table: every file in real-time order with its state and counts, filtered by camera and
// name, with the technical columns the section's width allows; a row jumps to its clip.
import React, { useLayoutEffect, useRef, useState } from "react";
import { columnasVisibles, rejillaClips, textoFps, fpsComun, fpsDistinto, textoAudio, textoMb, textoReloj } from "./clips.js";
import { pulsable, tip } from "./piezas.jsx";
import { irAClip } from "./saltar.js";

// The clip's thumbnail: that of its first fragment that has one, through the timeline's lookup.
function Miniatura({ m, a }) {
  const ref = m.datos.planos.find((p) => p.a === a && p.m)?.m;
  const src = ref ? m.ui?.lienzo?.resolver?.(ref) : null;
  return src ? <img className="m-miniatura" src={src} alt="" data-miniatura={ref} /> : <span className="m-miniatura" />;
}
import { lugarEn, cabezalS } from "./linea.js";
import { cuentaPartes } from "./partes.js";

export { irAClip };

const letra = (m, c) => m.datos.camaras[c]?.nombre ?? String.fromCharCode(65 + c);

// The file under the playhead: a spot left by a jump, else the one at the playhead's seconds.
const enCabezal = (m) => (typeof m.cabezal === "number" ? (m.pos ? lugarEn(m, cabezalS(m))?.a : undefined) : m.cabezal?.a);

export function TablaClips({ m, t, idioma, maxi }) {
  const caja = useRef(null);
  const [ancho, setAncho] = useState(260);
  const [filtro, setFiltro] = useState(() => new Set());
  const [busca, setBusca] = useState("");
  useLayoutEffect(() => {
    const el = caja.current;
    if (!el || typeof ResizeObserver === "undefined") return undefined;
    const o = new ResizeObserver(() => setAncho(el.getBoundingClientRect().width));
    o.observe(el);
    return () => o.disconnect();
  }, []);
  const cols = columnasVisibles(ancho);
  const archivos = m.datos.archivos;
  const comun = fpsComun(archivos);
  const orden = archivos.map((_, a) => a).sort((x, y) => archivos[x].t - archivos[y].t);
  const q = busca.trim().toLowerCase();
  const filas = orden.filter((a) => (!filtro.size || filtro.has(archivos[a].c)) && (!q || archivos[a].n.toLowerCase().includes(q)));
  const activo = enCabezal(m);
  const celda = (x, k) => {
    const tec = x.tec;
    if (k === "dur") return textoReloj(x.d || 0);
    if (k === "cam") return `● ${t.mesa.visor.camara(letra(m, x.c))}`;
    if (k === "hora") return new Date(x.t * 1000).toLocaleTimeString(idioma === "es" ? "es" : "en", { hour: "2-digit", minute: "2-digit", second: "2-digit" });
    if (!tec) return "";
    if (k === "fps") return textoFps(tec.fps, idioma) + (tec.vfr ? " VFR" : "");
    if (k === "res") return `${tec.w}×${tec.h}`;
    if (k === "codec") return `${tec.codec} · ${tec.bits} bit${tec.perfil ? ` · ${tec.perfil}` : ""}`;
    if (k === "mbps") return String(tec.mbps);
    if (k === "audio") return textoAudio(tec.audio);
    if (k === "mb") return textoMb(tec.mb, idioma);
    if (k === "modelo") return tec.modelo || "";
    return "";
  };
  const camaras = m.datos.camaras;
  return (
    <section id="clips" ref={caja} className={`m-clips${cols.length ? " ancha" : ""}`}>
      <div className="m-cabeza"><h2>Clips</h2>{maxi}</div>
      {camaras.length > 1 ? (
        <div id="camTabs" className="m-camtabs">
          <button type="button" className={filtro.size ? "" : "on"} onClick={() => setFiltro(new Set())}>{idioma === "es" ? "Todas" : "All"}</button>
          {camaras.map((_, c) => (
            <button key={c} type="button" className={filtro.has(c) ? "on" : ""} onClick={() => {
              const n = new Set(filtro);
              if (n.has(c)) n.delete(c); else n.add(c);
              setFiltro(n);
            }}>{camaras.length > 3 ? letra(m, c) : t.mesa.visor.camara(letra(m, c))}</button>
          ))}
        </div>
      ) : null}
      <input className="m-buscar-clip" type="search" value={busca} placeholder={idioma === "es" ? "Buscar clip…" : "Find clip…"}
        onChange={(e) => setBusca(e.target.value)} onKeyDown={(e) => { e.stopPropagation(); if (e.key === "Escape") { if (busca) setBusca(""); else e.target.blur(); } }} />
      <div className="m-lista">
        {filas.length ? filas.map((a) => {
          const x = archivos[a];
          const suyos = m.datos.planos.filter((p) => p.a === a && m.visible(p));
          const { dentro: el, fuera } = cuentaPartes(suyos, m.dec);
          const estado = x.estado === "falta" ? (idioma === "es" ? "Desconectado" : "Disconnected")
            : x.estado === "cola" ? (idioma === "es" ? "En cola" : "Queued")
            : x.estado === "analizando" ? `${idioma === "es" ? "Analizando" : "Analyzing"} ${Math.round(x.pct || 0)} %`
            : `${el} ${idioma === "es" ? (el === 1 ? "elegido" : "elegidos") : "chosen"} · ${fuera} ${idioma === "es" ? (fuera === 1 ? "rechazado" : "rechazados") : "rejected"}`;
          return (
            <div key={a} className={`fila-clip${x.estado === "falta" ? " m-falta" : ""}${activo === a ? " m-activo" : ""}`} data-clip={a}
              style={{ gridTemplateColumns: rejillaClips(cols) }} {...pulsable(() => irAClip(m, a, m.ui.ancho))}>
              <Miniatura m={m} a={a} />
              <span className="m-nombre"><b title={x.n}>{x.n}</b><span className="m-estado">{estado}</span></span>
              {cols.map((c) => (
                <span key={c.clave} className={`m-celda c-${c.clave}${c.clave === "fps" && x.tec && fpsDistinto(x.tec.fps, comun) ? " m-marca" : ""}`}>{celda(x, c.clave)}</span>
              ))}
            </div>
          );
        }) : <p className="nota">{idioma === "es" ? "Nada coincide." : "Nothing matches."}</p>}
      </div>
    </section>
  );
}
