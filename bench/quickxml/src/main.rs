//! Reads an XML file with quick-xml a given number of times, from the whole
//! document in memory through its borrowing reader (or its namespace reader
//! with --namespaces), and prints the seconds and MB/s of each repetition on
//! a line of its own, then the checksum:
//!
//!     olvex-quickxml-bench [--namespaces] FILE REPETITIONS
//!
//! Each repetition touches what the handlers of bench/ThroughputBenchmark.cpp
//! touch: every element name, at its start and its end (twice for an empty
//! element, as an event reader reports both), every attribute name and
//! unescaped value, every unescaped text, CDATA section and comment, taking
//! the length and the first and last byte of each. The file is read before
//! the clock starts, so the figures are those of the parsing alone; and the
//! clock is the process's CPU time, which Google Benchmark takes for the
//! other contenders, so that waiting for the cores of a busy machine counts
//! for none of them.

use quick_xml::events::{BytesStart, Event};
use quick_xml::name::ResolveResult;
use quick_xml::reader::{NsReader, Reader};
use quick_xml::Result;
use std::process::exit;

#[derive(Default)]
struct Checksum(usize);

impl Checksum {
    fn touch(&mut self, bytes: &[u8]) {
        let ends = match (bytes.first(), bytes.last()) {
            (Some(&first), Some(&last)) => usize::from(first) + usize::from(last),
            _ => 0,
        };
        self.0 = self.0.wrapping_add(bytes.len() + ends);
    }

    // A name in a namespace counts its namespace too, as expat's joined
    // "namespace}local" name does.
    fn touch_resolved(&mut self, namespace: &ResolveResult, local: &[u8]) {
        if let ResolveResult::Bound(bound) = namespace {
            self.touch(bound.as_ref());
        }
        self.touch(local);
    }
}

fn touch_attributes(element: &BytesStart, sum: &mut Checksum) -> Result<()> {
    for attribute in element.attributes() {
        let attribute = attribute?;
        sum.touch(attribute.key.as_ref());
        sum.touch(attribute.unescape_value()?.as_bytes());
    }
    Ok(())
}

fn read(bytes: &[u8], sum: &mut Checksum) -> Result<()> {
    let mut reader = Reader::from_reader(bytes);
    loop {
        match reader.read_event()? {
            Event::Start(element) => {
                sum.touch(element.name().as_ref());
                touch_attributes(&element, sum)?;
            }
            Event::Empty(element) => {
                sum.touch(element.name().as_ref());
                touch_attributes(&element, sum)?;
                sum.touch(element.name().as_ref());
            }
            Event::End(element) => sum.touch(element.name().as_ref()),
            Event::Text(text) => sum.touch(text.unescape()?.as_bytes()),
            Event::CData(text) => sum.touch(reader.decoder().decode(&text)?.as_bytes()),
            Event::Comment(text) => sum.touch(reader.decoder().decode(&text)?.as_bytes()),
            Event::Eof => return Ok(()),
            _ => {}
        }
    }
}

// Namespace declarations are no attributes here, as in expat's and libxml2's
// namespace modes.
fn touch_resolved_attributes(reader: &NsReader<&[u8]>, element: &BytesStart, sum: &mut Checksum) -> Result<()> {
    for attribute in element.attributes() {
        let attribute = attribute?;
        if attribute.key.as_namespace_binding().is_some() {
            continue;
        }
        let (namespace, local) = reader.resolve_attribute(attribute.key);
        sum.touch_resolved(&namespace, local.as_ref());
        sum.touch(attribute.unescape_value()?.as_bytes());
    }
    Ok(())
}

fn read_namespaces(bytes: &[u8], sum: &mut Checksum) -> Result<()> {
    let mut reader = NsReader::from_reader(bytes);
    loop {
        let (namespace, event) = reader.read_resolved_event()?;
        match event {
            Event::Start(element) => {
                sum.touch_resolved(&namespace, element.local_name().as_ref());
                touch_resolved_attributes(&reader, &element, sum)?;
            }
            Event::Empty(element) => {
                sum.touch_resolved(&namespace, element.local_name().as_ref());
                touch_resolved_attributes(&reader, &element, sum)?;
                let (namespace, local) = reader.resolve_element(element.name());
                sum.touch_resolved(&namespace, local.as_ref());
            }
            Event::End(element) => sum.touch_resolved(&namespace, element.local_name().as_ref()),
            Event::Text(text) => sum.touch(text.unescape()?.as_bytes()),
            Event::CData(text) => sum.touch(reader.decoder().decode(&text)?.as_bytes()),
            Event::Comment(text) => sum.touch(reader.decoder().decode(&text)?.as_bytes()),
            Event::Eof => return Ok(()),
            _ => {}
        }
    }
}

fn cpu_seconds() -> f64 {
    let mut now = libc::timespec { tv_sec: 0, tv_nsec: 0 };
    // clock_gettime only writes the timespec it is handed.
    if unsafe { libc::clock_gettime(libc::CLOCK_PROCESS_CPUTIME_ID, &mut now) } != 0 {
        fail(format!("no CPU clock: {}", std::io::Error::last_os_error()));
    }
    now.tv_sec as f64 + now.tv_nsec as f64 * 1e-9
}

fn fail(message: String) -> ! {
    eprintln!("olvex-quickxml-bench: {}", message);
    exit(1)
}

fn main() {
    let mut arguments: Vec<String> = std::env::args().skip(1).collect();
    let namespaces = arguments.first().map_or(false, |first| first == "--namespaces");
    if namespaces {
        arguments.remove(0);
    }
    if arguments.len() != 2 {
        eprintln!("usage: olvex-quickxml-bench [--namespaces] FILE REPETITIONS");
        exit(2);
    }
    let bytes = std::fs::read(&arguments[0]).unwrap_or_else(|error| fail(format!("{}: {}", arguments[0], error)));
    let repetitions: u64 = arguments[1]
        .parse()
        .unwrap_or_else(|_| fail(format!("{} is no count of repetitions", arguments[1])));
    let parse = if namespaces { read_namespaces } else { read };
    let mut sum = Checksum::default();
    for _ in 0..repetitions {
        let start = cpu_seconds();
        let result = parse(&bytes, &mut sum);
        let seconds = cpu_seconds() - start;
        if let Err(error) = result {
            fail(format!("{}: {}", arguments[0], error));
        }
        println!("{:.9} {:.1}", seconds, bytes.len() as f64 / seconds / 1e6);
    }
    println!("checksum {}", sum.0);
}
