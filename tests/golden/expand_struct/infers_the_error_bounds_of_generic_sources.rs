// a source of type T
//   struct E<T> { #[source] cause: T }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > std : : error : : Error for E < T > where T : std : : error : : Error + 'static , Self : : : core : : fmt : : Debug + : : core : : fmt : : Display { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; : : core : : option : : Option : : Some ( self . cause . as_dyn_error ( ) ) } }

// an optional source: the bound is still on T, the value goes through as_ref
//   struct E<T> { source: Option<T> }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > std : : error : : Error for E < T > where T : std : : error : : Error + 'static , Self : : : core : : fmt : : Debug + : : core : : fmt : : Display { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; : : core : : option : : Option : : Some ( self . source . as_ref ( ) ? . as_dyn_error ( ) ) } }

// a concrete source in a generic struct: only the Self bounds
//   struct E<T> { #[source] cause: io::Error, value: T }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > std : : error : : Error for E < T > where Self : : : core : : fmt : : Debug + : : core : : fmt : : Display { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; : : core : : option : : Option : : Some ( self . cause . as_dyn_error ( ) ) } }

// the user's own predicates stay first
//   struct E<T> where T: Clone { #[source] cause: T }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > std : : error : : Error for E < T > where T : Clone , T : std : : error : : Error + 'static , Self : : : core : : fmt : : Debug + : : core : : fmt : : Display { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; : : core : : option : : Option : : Some ( self . cause . as_dyn_error ( ) ) } }

// lifetime and const parameters only: no Self bounds
//   struct E<'a, const N: usize> { #[source] cause: io::Error, name: &'a str }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < 'a , const N : usize > std : : error : : Error for E < 'a , N > { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; : : core : : option : : Option : : Some ( self . cause . as_dyn_error ( ) ) } }
