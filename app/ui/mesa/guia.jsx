// The guided tour (a veil with a hole at the step's target and a balloon) and the shortcuts overlay.
import React, { useEffect, useLayoutEffect, useRef, useState } from "react";
import { lugarGlobo, resalte, ANCHO_GLOBO } from "./ayudas.js";

const paso = (grupo, clave, sel = null) => ({ grupo, clave, sel });
export const PASOS_MESA = [
  paso("mesa", "intro"), paso("mesa", "pildora", "#pildora"), paso("mesa", "tabs", "#tabs"), paso("mesa", "tl", "#tl"),
  paso("mesa", "herr", "#herr"), paso("mesa", "visor", "#visor"), paso("mesa", "panel", "#panel"), paso("mesa", "clips", "#clips"),
  paso("mesa", "enviar", "#enviar"), paso("mesa", "ayuda", "#ayudaBtn"),
];
export const PASOS_APP = ["intro", "camaras", "hora", "discursos", "mic", "orientacion", "analisis", "analizar"]
  .map((k) => paso("app", k, k === "intro" ? null : `[data-guia="${k}"]`));

export function GuiaPasos({ pasos, t, alTerminar }) {
  const tg = t.mesa.guia;
  const [i, setI] = useState(0);
  const [lugar, setLugar] = useState(null);
  const globo = useRef(null);
  const antes = useRef(typeof document !== "undefined" ? document.activeElement : null);
  const p = pasos[i];
  const textos = tg[p.grupo]?.[p.clave] || ["", ""];
  const terminar = () => { alTerminar(); antes.current?.focus?.(); };
  useLayoutEffect(() => {
    const medir = () => {
      let el = p.sel ? document.querySelector(p.sel) : null;
      if (el && p.sel.startsWith("[data-guia")) el.scrollIntoView({ block: "center" });
      let r = el ? el.getBoundingClientRect() : null;
      if (r && !(r.width > 0 && r.height > 0)) r = null;
      const v = { ancho: window.innerWidth, alto: window.innerHeight };
      const h = globo.current?.offsetHeight || 180;
      setLugar({ ...lugarGlobo(r, h, v), hueco: resalte(r), v });
    };
    medir();
    window.addEventListener("resize", medir);
    return () => window.removeEventListener("resize", medir);
  }, [i]);
  useEffect(() => {
    const tecla = (e) => {
      e.stopPropagation();
      e.preventDefault();
      if (e.key === "ArrowRight" || e.key === "Enter") (i + 1 < pasos.length ? setI(i + 1) : terminar());
      else if (e.key === "ArrowLeft") setI(Math.max(0, i - 1));
      else if (e.key === "Escape") terminar();
    };
    window.addEventListener("keydown", tecla, true);
    return () => window.removeEventListener("keydown", tecla, true);
  }, [i]);
  const v = lugar?.v || { ancho: 0, alto: 0 };
  const h = lugar?.hueco;
  const camino = `M0 0H${v.ancho}V${v.alto}H0Z` + (h ? `M${h.x} ${h.y}h${h.ancho}v${h.alto}h${-h.ancho}Z` : "");
  const ultimo = i === pasos.length - 1;
  return (
    <div className="m-guia" data-paso={p.clave}>
      <svg className="m-velo-guia" width={v.ancho} height={v.alto}><path d={camino} fillRule="evenodd" /></svg>
      {h ? <div className="m-marco-guia" style={{ left: h.x, top: h.y, width: h.ancho, height: h.alto }} /> : null}
      <div ref={globo} className="m-globo" role="dialog" style={{ width: ANCHO_GLOBO, left: lugar?.x ?? 0, top: lugar?.y ?? 0, visibility: lugar ? "visible" : "hidden" }}>
        <small>{tg.paso(i + 1, pasos.length)}</small>
        <h3>{textos[0]}</h3>
        <p>{textos[1]}</p>
        <div className="m-puntos">{pasos.map((_, k) => <i key={k} className={k === i ? "on" : ""} />)}</div>
        <div className="botones">
          {!ultimo ? <button type="button" className="boton gris" onClick={terminar}>{tg.saltar}</button> : null}
          {i > 0 ? <button type="button" className="boton gris" onClick={() => setI(i - 1)}>{tg.atras}</button> : null}
          <button type="button" className="boton oro" autoFocus onClick={() => (ultimo ? terminar() : setI(i + 1))}>{ultimo ? tg.empezar : tg.siguiente}</button>
        </div>
      </div>
    </div>
  );
}

export function AtajosTeclado({ t, cerrar }) {
  useEffect(() => {
    const tecla = (e) => {
      e.stopPropagation();
      if (e.key === "Escape" || e.key === "?") cerrar();
    };
    window.addEventListener("keydown", tecla, true);
    return () => window.removeEventListener("keydown", tecla, true);
  }, []);
  return (
    <div id="atajos" className="m-atajos" onClick={(e) => e.target === e.currentTarget && cerrar()}>
      <div className="m-caja-atajos" role="dialog" aria-label={t.mesa.guia.atajos}>
        <div className="m-cabeza"><h2>{t.mesa.guia.atajos}</h2><button type="button" aria-label={t.mesa.guia.cerrar} onClick={cerrar}>×</button></div>
        {t.mesa.guia.tabla.map(([grupo, filas]) => (
          <section key={grupo}><h3>{grupo}</h3>
            {filas.map(([n, k]) => (
              <div key={n} className="m-fila"><span>{n}</span><span>{k === "" ? t.mesa.guia.dobleClic : k.split(", ").map((x) => <kbd key={x}>{x}</kbd>)}</span></div>
            ))}
          </section>
        ))}
      </div>
    </div>
  );
}
